try:
    x = 1 / 0
except ZeroDivisionError as e:
    print("caught", e)
finally:
    print("done")
with open("exceptions.py") as fh:
    pass
