# rainbowio.colorwheel around the wheel (the three primaries, the blends between them, wrapping
# and floats), and warnings: shown as "Category: message", silenced by "ignore", raised by
# "error", with Warning instances and subclasses, and bad actions or categories refused.
import rainbowio
import warnings

for n in (0, 1, 42, 84, 85, 127, 169, 170, 200, 255, 256, 257, -1, -85, 1000, 42.9, -0.5):
    print(n, "%06x" % rainbowio.colorwheel(n))
try:
    rainbowio.colorwheel("red")
except TypeError:
    print("TypeError")

class SensorWarning(Warning):
    pass

warnings.warn("plain")
warnings.warn("future", FutureWarning)
warnings.warn(SensorWarning("from an instance"))
warnings.warn("subclass", category=SensorWarning, stacklevel=2)
warnings.simplefilter("ignore")
warnings.warn("not shown")
warnings.simplefilter("always")
warnings.warn("shown again")
warnings.simplefilter("error")
for args in (("raised",), ("raised future", FutureWarning), (SensorWarning("raised instance"),)):
    try:
        warnings.warn(*args)
    except Warning as e:
        print("raised", type(e).__name__, e)
warnings.simplefilter("default", Warning)
warnings.warn("back to default")
for bad in (lambda: warnings.simplefilter("loud"), lambda: warnings.simplefilter(3),
            lambda: warnings.warn("x", ValueError), lambda: warnings.warn("x", 5)):
    try:
        bad()
    except (AssertionError, TypeError) as e:
        print(type(e).__name__, e)
