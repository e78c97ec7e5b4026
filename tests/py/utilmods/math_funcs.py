# math: each float function on inputs exact in single precision, printed to 5 significant digits
# (the results agree with the double-precision ones to within the float's precision); the domain
# and range errors; the integer functions on long ints.
import math

ONE_ARG = (
    ("acos", (-1, -0.5, 0, 0.25, 1)), ("acosh", (1, 1.5, 10)), ("asin", (-1, 0.5, 0.125)),
    ("asinh", (-3, 0.5, 100)), ("atan", (-8, 0.5, 1e5)), ("atanh", (-0.5, 0, 0.75)),
    ("cbrt", (-27, 2, 1e-3)), ("cos", (0, 0.5, 3, -100)), ("cosh", (0, 1.5, -20)),
    ("erf", (-1, 0.25, 2)), ("erfc", (-1, 0.25, 3)), ("exp", (-50, 0, 1, 10.5)), ("exp2", (-3, 0.5, 20)),
    ("expm1", (-1, 1e-5, 3)), ("fabs", (-2.5, 0, 7)), ("sin", (0, 0.5, 3, -100)), ("sinh", (-3, 1e-3, 10)),
    ("sqrt", (0, 2, 1e6, 0.0625)), ("tan", (-1, 0.5, 1.5)), ("tanh", (-2, 0.5, 20)),
    ("degrees", (1, -0.5)), ("radians", (180, 45)), ("log1p", (0, 1e-4, 5)), ("gamma", (0.5, 5, -1.5, 10)),
    ("lgamma", (0.5, 3, 100)), ("log2", (1, 8, 0.75)), ("log10", (1000, 2, 1e-3)),
)
for name, inputs in ONE_ARG:
    fn = getattr(math, name)
    print(name, " ".join("%.5g" % fn(x) for x in inputs))

TWO_ARG = (
    ("atan2", ((1, 1), (-1, -1), (0, -1), (3, 0))), ("copysign", ((3, -0.0), (-2, 1))),
    ("fmod", ((7, 3), (-7, 3), (5.5, 2), (1, math.inf))), ("remainder", ((7, 3), (5, 2), (-6.5, 2))),
    ("pow", ((2, 10), (9, 0.5), (-2, 3), (0, 0), (2, -2))), ("hypot", ((3, 4), (1e30, 1e30))),
    ("log", ((8, 2), (100, 10), (math.e, math.e))), ("ldexp", ((1.5, 4), (3, -2))),
    ("nextafter", ((1, 2), (1, 0))),
)
for name, cases in TWO_ARG:
    fn = getattr(math, name)
    print(name, " ".join("%.5g" % fn(*c) for c in cases))

print("hypot", math.hypot(), math.hypot(-5), "%.5g" % math.hypot(1, 2, 2))
print("dist", math.dist((0, 0), (3, 4)), "%.5g" % math.dist([1, 2, 3], [4, 6, 8]))
print("frexp", math.frexp(8.0), math.frexp(0.0), math.frexp(-0.375))
print("modf", math.modf(2.5), math.modf(-1.25), math.modf(math.inf))
print("floor", math.floor(2.5), math.floor(-2.5), math.ceil(2.5), math.ceil(-2.5), math.trunc(-2.5))
print("round ints", math.floor(10**20), math.ceil(7), type(math.floor(3.0)).__name__)
print("fsum", math.fsum([0.5] * 10), math.fsum([1e20, 1.0, -1e20]), math.fsum([]), math.fsum(range(5)))
print("prod", math.prod([1, 2, 3, 4]), math.prod([]), math.prod([2, 0.5]), math.prod([3], start=2))
print("isclose", math.isclose(1, 1), math.isclose(1, 1.5, rel_tol=0.5), math.isclose(0, 1e-3, abs_tol=0.01),
      math.isclose(math.inf, math.inf), math.isclose(1, 2))
print("classify", math.isfinite(1), math.isinf(-math.inf), math.isnan(math.nan), math.isnan(1),
      math.isfinite(math.nan))
print("constants", "%.5f %.5f %.5f" % (math.pi, math.e, math.tau), math.inf, -math.inf, math.nan)
print("ulp", math.ulp(1.0) <= 2**-20, math.ulp(0.0) > 0, math.ulp(math.inf), math.ulp(-4.0) == 4 * math.ulp(1.0))
print("nextafter", math.nextafter(1.0, 2) > 1.0, math.nextafter(1.0, 0) < 1.0, math.nextafter(1.5, 1.5), math.nextafter(0.0, 1) > 0)
print("log bigint", "%.5g" % math.log(10**100), "%.5g" % math.log10(10**50), "%.5g" % math.log2(2**200),
      "%.5g" % math.log(2**300, 2))

ERRORS = (
    ("sqrt", (-1,)), ("log", (0,)), ("log", (-2,)), ("log", (10**30 * -1,)), ("acos", (2,)),
    ("asin", (-1.5,)), ("acosh", (0.5,)), ("atanh", (1,)), ("log1p", (-1,)), ("log2", (0,)),
    ("log10", (-1,)), ("sin", (math.inf,)), ("cos", (-math.inf,)), ("tan", (math.inf,)),
    ("gamma", (0,)), ("gamma", (-2,)), ("lgamma", (-1,)), ("fmod", (1, 0)), ("fmod", (math.inf, 1)),
    ("remainder", (1, 0)), ("pow", (0, -1)), ("pow", (-8, 1 / 3)), ("exp", (1000,)),
    ("cosh", (1000,)), ("sinh", (-1000,)), ("exp2", (5000,)), ("pow", (10, 400)), ("ldexp", (1, 5000)),
    ("gamma", (300,)), ("log", (2, 1)), ("floor", (math.inf,)), ("ceil", (math.nan,)),
    ("factorial", (-1,)), ("factorial", (2.0,)), ("isqrt", (-4,)), ("comb", (-1, 2)), ("perm", (3, -1)),
    ("gcd", (1.5, 2)), ("sqrt", ("x",)),
)
for name, args in ERRORS:
    try:
        print(name, args, getattr(math, name)(*args))
    except (ValueError, OverflowError, ZeroDivisionError, TypeError) as e:
        print(name, type(e).__name__)
print("nan passes", math.isnan(math.sqrt(math.nan)), math.isnan(math.exp(math.nan)), math.exp(-math.inf),
      math.pow(math.nan, 0), math.pow(1, math.nan))

print("gcd", math.gcd(), math.gcd(12, 18), math.gcd(-12, 18, 27), math.gcd(0, 0), math.gcd(True, 4),
      math.gcd(2**100, 6**40))
print("lcm", math.lcm(), math.lcm(4, 6), math.lcm(0, 5), math.lcm(2**64, 3**30, -10))
print("factorial", [math.factorial(n) for n in range(8)], math.factorial(30))
print("factorial 100", math.factorial(100))
print("isqrt", [math.isqrt(n) for n in (0, 1, 3, 4, 15, 16, 2**30 - 1, 2**31)], math.isqrt(10**40),
      math.isqrt(10**41), math.isqrt(2**128 - 1))
print("comb", math.comb(5, 2), math.comb(5, 0), math.comb(5, 6), math.comb(100, 50), math.comb(10**20, 2))
print("perm", math.perm(5, 2), math.perm(5), math.perm(5, 6), math.perm(30, 20))
