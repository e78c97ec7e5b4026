# json: numbers of everyday size are read without the general parser and small ints and strings
# written in bulk; each must give what the general paths give. Integers around 2**30, 2**31,
# 2**63 and the 18/19-digit edge, decimals around 15 digits and 8 places, strings with runs of
# plain text between escapes, control characters, DEL and characters past ASCII.
import json

for t in ("0", "-0", "7", "-7", "1073741823", "1073741824", "-1073741824", "-1073741825",
          "2147483647", "2147483648", "-2147483649", "999999999999999999", "1000000000000000000",
          "-999999999999999999", "9223372036854775807", "9223372036854775808",
          "-9223372036854775809", "123456789012345678901234567890"):
    v = json.loads(t)
    print(t, v == int(t), type(v).__name__, json.dumps(v) == str(int(t)))

same = 0
texts = ("0.5", "-0.0", "0.0", "24.25", "-17.125", "3.14159265", "3.141592653", "0.00000001",
         "0.000000001", "123456789012345.6", "12345678901234.5", "99999999.99999999",
         "1.5e3", "2E-2", "16777217.0", "16777216.50000001", "340282350000000000000000000000000000000.0",
         "1e39", "-1e39", "0.1", "0.2", "0.3")
for t in texts:
    v = json.loads(t)
    same += v == float(t) and repr(v) == repr(float(t)) and type(v) is float
print("decimals", same, len(texts))
print(json.loads("[-0.0, 0.0]"), json.loads('{"a": [1.25, -2, 3e0]}'))

for v in (0, -1, 1073741823, -1073741824, 1073741824, -1073741825, 2 ** 31, -2 ** 63, 10 ** 30,
          True, False, None, [1, -22, 333], {"k": -4444}):
    print(json.dumps(v))

strs = ("", "plain text only", 'quote " and backslash \\ inside', "tab\tnew\nline\rret",
        "\b\f\x00\x01\x1f", "del \x7f here", "caf\u00e9 \u20ac \U0001f600 end", "\u2028\ufeff",
        "a" * 100 + "\n" + "b" * 100, "\\" * 5, '"' * 3)
for s in strs:
    for ascii in (True, False):
        t = json.dumps(s, ensure_ascii=ascii)
        print(ascii, t if len(t) < 80 else (len(t), t[:20], t[-20:]), json.loads(t) == s)
print(json.dumps({"k\n": ["v\t", {"x\u00ff": "y"}]}, ensure_ascii=False))

# Dicts of up to 16 items are snapshot on the stack, larger ones in a list: both sizes, sorted
# and not, with skipped keys and a default hook that adds to the dict being written.
for n in (15, 16, 17, 40):
    d = {"k%02d" % ((i * 7) % n): i for i in range(n)}
    print(n, json.dumps(d, sort_keys=True)[-30:])
    d[(1, 2)] = "skipped"
    back = json.loads(json.dumps(d, skipkeys=True))
    print(n, back == {k: v for k, v in d.items() if isinstance(k, str)}, len(back))
    print(json.dumps({(i,): i for i in range(n)}, skipkeys=True))


class Later:
    pass


def hook(o):
    big["added"] = 1
    return "later"


for n in (3, 30):
    big = {"a%d" % i: i for i in range(n)}
    big["z"] = Later()
    print(len(json.dumps(big, default=hook)), "added" in big)

# Member names repeated from record to record are found among the last few read: same length
# but different text, names with escapes, names too long to be kept, more names than are kept.
names = ["t", "u", "tt", "tu", "k\\n", "k\\u00e9", "x" * 33, "x" * 32] + ["n%d" % i for i in range(12)]
text = "[" + ", ".join("{" + ", ".join('"%s": %d' % (k, i * 100 + j) for j, k in enumerate(names[i % 3:]))
                       + "}" for i in range(6)) + "]"
back = json.loads(text)
want = [{json.loads('"%s"' % k): i * 100 + j for j, k in enumerate(names[i % 3:])} for i in range(6)]
print("names", back == want, sorted(back[1].keys())[:6])
