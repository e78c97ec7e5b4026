print("gc.py must not be imported")
