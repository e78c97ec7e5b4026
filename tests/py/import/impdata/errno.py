FROM_FILE = "errno.py"
