# float() and complex() of text: signs, white space, underscores, exponents, inf and nan,
# saturation of huge and tiny exponents, and the invalid forms.
for s in ["  -1_000.5e-1_0 ", "1.5", "-2.25", "+3", ".5", "5.", "1e3", "1E+3", "2.5e-3",
          "Infinity", "-inf", "INF", "nan", "-NaN", "1e200", "-1e200", "1e-200", "-1e-200",
          "1e1000000000000", "1e-1000000000000", "0e0", "-0", "000123.4500",
          "100000000000000000000000000000000000000", "340282346638528859811704183484516925440",
          "0.000000000000000000000000000000000000000000000000000000000001e60", "\t7\n"]:
    print(repr(s), float(s))
print(float(b"2.5"), float(bytearray(b"-0.5")))
for s in ["", " ", "1e", "1e+", "-", "+", ".", "e5", "1.2.3", "1j", "abc", "1 2", "infx",
          "nan1", "--1", "0x10", "1_e5"]:
    try:
        print(repr(s), float(s))
    except ValueError as e:
        print(repr(s), "ValueError", e)
print(complex("1+2j"), complex("2j"), complex("1"), complex("-1.5-2.5j"), complex(" 3J "))
print(complex("j"), complex("-j"), complex("inf+nanj"), complex("1e3+1e-3j"))
print(complex("2j").real, complex("1").imag)
for s in ["", "1+", "1+2", "j+1", "1j2", "(1+2j)", "1 2j", "1++2j"]:
    try:
        print(repr(s), complex(s))
    except ValueError as e:
        print(repr(s), "ValueError", e)
print(1e39, -1e39, 1e-46, 3.4028235e38, 3.4028236e38)
for src in ["x = 1e", "x = 1.5e+", "x = 2e-j"]:
    try:
        exec(src)
        print("compiled", src)
    except SyntaxError as e:
        print("SyntaxError", e)
print(eval("1e400"), eval("-1e-400"), eval("1_0.2_5e1_0j"))
