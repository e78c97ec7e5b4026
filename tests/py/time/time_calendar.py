# The calendar of time: localtime and mktime against known dates, struct_time as a tuple.
import time

# (seconds since 1970, the date and time it is); leap days, century rules, before 1970, far ahead.
CASES = [
    (0, (1970, 1, 1, 0, 0, 0, 3, 1)),
    (946684800, (2000, 1, 1, 0, 0, 0, 5, 1)),
    (951868799, (2000, 2, 29, 23, 59, 59, 1, 60)),
    (978307199, (2000, 12, 31, 23, 59, 59, 6, 366)),
    (4107542400, (2100, 3, 1, 0, 0, 0, 0, 60)),
    (1234567890, (2009, 2, 13, 23, 31, 30, 4, 44)),
    (2147483648, (2038, 1, 19, 3, 14, 8, 1, 19)),
    (-1, (1969, 12, 31, 23, 59, 59, 2, 365)),
    (-2208988800, (1900, 1, 1, 0, 0, 0, 0, 1)),
    (253402300799, (9999, 12, 31, 23, 59, 59, 4, 365)),
]
for secs, want in CASES:
    t = time.localtime(secs)
    ok = tuple(t)[:8] == want and t.tm_isdst == -1
    back = time.mktime(t)
    print(secs, "ok" if ok else tuple(t), back == secs)

# Floats count whole seconds, rounded down.
print(time.localtime(59.99).tm_sec, time.localtime(-0.5).tm_sec)
for bad in (float("inf"), float("nan"), 2 ** 200):
    try:
        time.localtime(bad)
    except (OverflowError, ValueError) as e:
        print(type(e).__name__, e)
try:
    time.localtime("0")
except TypeError as e:
    print("TypeError", e)

# mktime carries fields out of range and ignores the weekday and day of the year.
print(time.mktime((2024, 13, 1, 0, 0, 0, 0, 0, -1)) == time.mktime((2025, 1, 1, 0, 0, 0, 6, 99, 0)))
print(time.mktime((2000, 3, 0, 24, 0, 0, 0, 0, -1)) == time.mktime((2000, 3, 1, 0, 0, 0, 0, 0, -1)))
print(time.mktime([2000, 1, 1, 0, 0, -1, 0, 0, 0]))
for bad in ((2000, 1, 1), "abcdefghi"):
    try:
        time.mktime(bad)
    except TypeError as e:
        print("TypeError", e)

st = time.struct_time((2020, 1, 2, 3, 4, 5, 3, 2, -1))
print(st)
print(st[0], st[-1], st[1:3], st.tm_mday, st.tm_yday, len(st), isinstance(st, tuple))
print(st == (2020, 1, 2, 3, 4, 5, 3, 2, -1), type(st) is time.struct_time, type(time.localtime(0)) is time.struct_time)
print(st.count(2), st.index(3), list(st)[6:])
try:
    st.tm_year = 1
except AttributeError as e:
    print("AttributeError", e)
try:
    time.struct_time((1, 2, 3))
except TypeError as e:
    print("TypeError", e)
