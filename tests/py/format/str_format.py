# str.format: field numbering, keywords, conversions, nested format specifiers, fill and
# alignment, signs, grouping, integer bases, and every error of the engine.
print("{}{}".format(1, 2), "{0}{1}{0}".format("a", "b"), "{x}-{y}".format(x=1, y="z"))
print("{{}} {{{}}}".format(7), "{!r} {!s}".format("a", "b"), "{0!r:>6}".format("q"))
print("{:>5}|{:<5}|{:^5}|{:^6}|{:*^7}|{:-<4}|".format("ab", "ab", "ab", "ab", "ab", "x"))
print("{:5}|{:05}|{:<05}|{:=+6}|{:x>4}".format(3, -3, 3, 3, 3))
print("{:,}".format(1234567), "{:,}".format(2 ** 40), "{:_}".format(-10 ** 7), "{:_x}".format(2 ** 32 - 1))
print("{:_b}".format(255), "{:,d}".format(-999), "{:012,}".format(1234), "{:08_x}".format(255))
print("{:b}|{:o}|{:x}|{:X}|{:#b}|{:#o}|{:#x}|{:#X}".format(5, 8, 255, 255, 5, 8, 255, 255))
print("{:#x}".format(-255), "{:#010x}".format(255), "{:#010x}".format(-255), "{:+x}".format(255))
print("{:c}{:c}".format(65, 0x263A), "{:3c}|".format(97), "{:d}".format(True), "{:>3}".format(False))
print("{:.2s}|{:5.1s}|{:s}".format("abcdef", "xyz", "t"), "{}".format([1, 2]), "{:>4}".format("é"))
print("{:{}}|{:>{}}|{:{}{}}".format("a", 3, "b", 4, "c", "^", 5))
print("{:.3f}|{:.2e}|{:g}|{:%}|{:.1%}|{:10.2f}|{:<8.1f}|{:+.1f}|{: .1f}|{:010.3f}".format(
    1.5, 1.5, 1.5, 0.25, 0.125, 2.25, 2.5, 1.5, 1.5, -1.5))
print("{:f}|{:e}|{:.0f}|{:.0e}|{:G}|{:E}".format(3, 3, 2.5, 2.5, 1e-10, 1024.0))
print("{}|{:}|{:>6}|{:.3}|{:.3}|{:n}".format(1.0, 2.5, 1.0, 1.0, 1234.5, 1.5))
for t, a, k in [("{}{1}", (1, 2), {}), ("{1}{}", (1, 2), {}), ("{0.real}", (1,), {}),
                ("{a[0]}", (), {"a": [1]}), ("{", (), {}), ("}", (), {}), ("{0", (1,), {}),
                ("{!x}", (1,), {}), ("{!r", (1,), {}), ("{!rx}", (1,), {}), ("{:d", (1,), {}),
                ("{2}", (1,), {}), ("{}{}", (1,), {}), ("{:s}", (3,), {}), ("{:d}", ("x",), {}),
                ("{:+s}", ("x",), {}), ("{:+c}", (65,), {}), ("{:=5}", ("x",), {}),
                ("{:q}", (1,), {}), ("{:5.5.5}", (1,), {}), ("{:x}", (1.5,), {}),
                ("{:,c}", ("x",), {}), ("{name}", (), {})]:
    try:
        print(repr(t.format(*a, **k)))
    except KeyError:
        print("KeyError")
    except (ValueError, IndexError, NotImplementedError, TypeError) as e:
        print(type(e).__name__, e)
