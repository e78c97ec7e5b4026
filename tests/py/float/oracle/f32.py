# Reference model of single-precision floats for the float tests: rounding to float32, the
# stored object word (low two bits copied from the next two), and the expected text of formatting.
import math
from decimal import Decimal
import struct


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def from_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def f32(x):
    """x rounded to single precision (overflow gives inf)."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def stored(x):
    """The value a float object holds: the two lowest bits replaced by the next two."""
    if math.isnan(x):
        return x
    u = bits(f32(x)) & ~3
    return from_bits(u | ((u >> 2) & 3))


def same_word(a, b):
    return (bits(a) & ~3) == (bits(b) & ~3)


MAX_DIGITS = 9


def _digits(x, n):
    """n significant digits of |x| > 0, correctly rounded (at most nine, then zeros), and the
    decimal exponent of the first digit."""
    m = min(n, MAX_DIGITS)
    s = "%.*e" % (m - 1, abs(x))
    mant, e = s.split("e")
    d = mant.replace(".", "")
    return d + "0" * (n - m), int(e)


def _shortest(x):
    """The shortest digits (at most nine) that read back as the same object word; next to the
    correctly rounded candidate its two neighbours are tried, as the formatter does."""
    for n in range(1, MAX_DIGITS + 1):
        d, e = _digits(x, n)
        m = int(d)
        for c in (m, m + 1, m - 1):
            if not (10 ** (n - 1) <= c < 10 ** n):
                continue
            if same_word(f32(float("%de%d" % (c, e - n + 1))), x):
                return str(c), e
    return _digits(x, MAX_DIGITS)


def _fixed(d, e, decimals):
    digit = lambda i: d[i] if 0 <= i < len(d) else "0"
    s = "".join(digit(i) for i in range(e + 1)) if e >= 0 else "0"
    if decimals > 0:
        s += "." + "".join(digit(e + 1 + j) for j in range(decimals))
    return s


def _exp(d, e, decimals, ech):
    s = d[0]
    if decimals > 0:
        s += "." + (d[1:] + "0" * decimals)[:decimals]
    return s + ech + ("-" if e < 0 else "+") + "%02d" % abs(e)


def _strip(s):
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return s


def fmt(x, letter="g", prec=-1, sign="", space=29):
    """Text of the float formatter for value x (already single precision)."""
    upper = letter in "EFG"
    kind = letter.lower() if letter.lower() in "fg" else "e"
    out = ""
    if math.copysign(1, x) < 0 and not math.isnan(x):
        out, x = "-", -x
    else:
        out = sign
    space -= len(out)
    if math.isnan(x) or math.isinf(x):
        t = "nan" if math.isnan(x) else "inf"
        return out + (t.upper() if upper else t)
    ech = "E" if upper else "e"
    shortest = prec == 99 and kind == "g"
    if prec < 0:
        prec = 6
    prec = min(prec, space)
    if kind == "f":
        if x == 0:
            t = _fixed("", 0, prec)
        else:
            e0 = Decimal(x).adjusted()
            n = e0 + prec + 1
            if n < 0:
                t = _fixed("", 0, prec)
            elif n == 0:
                # rounds to 0 or to one unit of the last place (ties to even: 0)
                up = Decimal(x) > Decimal(5) * Decimal(10) ** (-prec - 1)
                t = _fixed("1", -prec, prec) if up else _fixed("", 0, prec)
            else:
                d, e = _digits(x, n)
                if e > e0:
                    d = d + "0"
                t = _fixed(d, e, prec)
        if len(t) <= space:
            return out + t
        kind = "e"
    if kind == "g":
        if shortest:
            d, e = _shortest(x) if x != 0 else ("0", 0)
            d = d.rstrip("0") or "0"
            digits = len(d)
            threshold = 16
        else:
            digits = 1 if prec == 0 else prec
            d, e = _digits(x, digits) if x != 0 else ("0" * digits, 0)
            threshold = min(space - 3, digits)
        produced = min(digits, MAX_DIGITS)
        if -4 <= e < threshold:
            t = _fixed(d, e, max(min(digits, produced) - 1 - e, 0))
            if len(t) <= space:
                return out + _strip(t)
        decimals = min(digits, produced) - 1
        while decimals > 0 and len(_exp("0", e, decimals, ech)) > space:
            decimals -= 1
        if not shortest and decimals + 1 < digits:
            d, e = _digits(x, decimals + 1) if x != 0 else ("0", 0)
        t = _exp(d, e, decimals, ech)
        m, rest = t.split(ech)
        return out + _strip(m) + ech + rest
    d, e = _digits(x, prec + 1) if x != 0 else ("0" * (prec + 1), 0)
    while prec > 0 and len(_exp(d, e, prec, ech)) > space:
        prec -= 1
        d, e = _digits(x, prec + 1) if x != 0 else ("0" * (prec + 1), 0)
    return out + _exp(d, e, prec, ech)


def repr32(x):
    """repr() of a float object holding x."""
    t = fmt(stored(x), "g", 99)
    if not any(c in t for c in ".en"):
        t += ".0"
    return t
