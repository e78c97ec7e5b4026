# The clock: types of the readings, their order, sleep's arguments. Elapsed time is only ever
# checked from below, so a loaded machine cannot fail this.
import time

a = time.monotonic_ns()
m = time.monotonic()
w = time.time()
print(type(a), type(m), type(w))
time.sleep(0.05)
b = time.monotonic_ns()
print(b - a >= 40_000_000, time.monotonic() >= m, time.time() >= w)
# The board starts its wall clock at 2000-01-01.
print(w >= 946684800, time.localtime().tm_year >= 2000)

for ok in (0, 0.0, 1e-9, 0.001, True):
    print("sleep", repr(ok), time.sleep(ok))
for bad in (-1, -0.001, float("nan"), float("-inf"), "1", None):
    try:
        time.sleep(bad)
    except (ValueError, TypeError) as e:
        print(repr(bad), type(e).__name__, e)
