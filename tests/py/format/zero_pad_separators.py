# Zero padding with thousands separators: the separators land where the digits continue them.
for spec in ["010_", "010,", "09_", "08,", "011_", "012_x", "010_x", "010_b", "+012,", "-010_"]:
    for v in [0, 7, 1234, -1234, 987654321, 0xABCDEF]:
        print(spec, v, "{:{}}".format(v, spec))
