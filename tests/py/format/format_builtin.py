# The built-in format(): the value formatted by one replacement field with the given spec.
print(format(1.5), format(2, ""), format("s"), format(0.5, ">6"), format(3, "^5"))
print(format(-255, "#x"), format(255, "#010x"), format(2 ** 40, ","), format(2 ** 32 - 1, "_x"))
print(format(1.0), format(0.1, ".3f"), format(0.25, "%"), format(True, "d"), format("ab", "*^6"))
print(bin(5), bin(-5), bin(0), hex(255), hex(-255))
