# A SystemExit with None ends the program normally.
print('start')
raise SystemExit(None)
