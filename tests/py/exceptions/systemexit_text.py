# status: 1
# A SystemExit whose value is not an int prints the value and ends with status 1; a bool is
# not an int for this purpose.
print('start')
raise SystemExit('goodbye')
