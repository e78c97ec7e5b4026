# status: 1
# A SystemExit whose value is True (a bool, not exactly an int) prints it and ends with status 1.
print('start')
raise SystemExit(True)
