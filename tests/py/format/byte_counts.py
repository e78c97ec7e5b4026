# Widths and precisions count bytes of the UTF-8 text, in % formatting and in format specs; a
# precision stops before a character that would not fit whole. A float without a type letter
# formats as 'g'. Widths have no fixed upper limit; digits past the machine int are refused.
cases = [
    ("%5s|", "é"), ("%-5s|", "é"), ("%.1s|", "é"), ("%.2s|", "é"), ("%.3s|", "aé"),
    ("%.2s|", "aé"), ("%.4s|", "€x"), ("%.3s|", "€x"), ("%.2s|", "€x"), ("%5.2s|", "é€"),
    ("%.1r|", "é"), ("%3c|", "é"),
]
for fmt, value in cases:
    print(repr(fmt), repr(fmt % value))
specs = [
    ("{:5}|", "é"), ("{:>5}|", "é"), ("{:^6}|", "é"), ("{:.1}|", "é"), ("{:.2}|", "é"),
    ("{:*<4.3}|", "aé€"), ("{!r:.2}|", "é"),
]
for spec, value in specs:
    print(repr(spec), repr(spec.format(value)))

floats = [
    ("{:.3}", 2.0), ("{:10}", 2.0), ("{:10}", 2.5), ("{:.2}", 123.0), ("{:}", 1.5),
    ("{:+}", 0.25), ("{:08}", -1.5), ("{}", 2.0), ("{!s:>5}", 2.0), ("{:n}", 2.0),
]
for spec, value in floats:
    print(repr(spec), repr(spec.format(value)))

print(len("{:>65536}".format("a")), len("{:<100000}|".format("a")), len("%70000d" % 1))
for fmt, args in [("%.9999999999f", 1.0), ("%9999999999d", 1), ("%.99999999999s", "a")]:
    try:
        print(fmt % args)
    except ValueError as e:
        print(repr(fmt), "ValueError", e)
for spec in ["{:99999999999}", "{:.99999999999}", "{:2147483648}"]:
    try:
        print(spec.format(1.5))
    except ValueError as e:
        print(repr(spec), "ValueError", e)
# A width the heap cannot hold fails at once with MemoryError.
for fmt in ["{:>2147483646}", "{:^2147483646}"]:
    try:
        print(len(fmt.format(1.5)))
    except MemoryError:
        print(repr(fmt), "MemoryError")
try:
    print(len("%-2147483647s" % "x"))
except MemoryError:
    print("'%-2147483647s' MemoryError")
