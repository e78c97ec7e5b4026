# str results stay valid UTF-8 text: replace with an empty pattern goes between whole characters,
# hex takes only a one-byte separator, rsplit takes any separator but cuts a str only on whole
# characters. bytes concatenate any readable buffer. Empty bytearrays work everywhere. Source
# text that is not valid UTF-8 where it becomes a str is a syntax error.
def show(name, fn):
    try:
        print(name, repr(fn()))
    except Exception as e:
        print(name, type(e).__name__, e)


cases = [
    ("replace empty", lambda: "é".replace("", "-")),
    ("replace empty count", lambda: "aé€".replace("", "|", 3)),
    ("replace empty bytes", lambda: "é".encode().replace(b"", b"-")),
    ("replace empty long", lambda: len(("€" * 1000).replace("", "ab"))),
    ("hex sep", lambda: b"\x01\xab".hex(":")),
    ("hex sep multibyte", lambda: b"ab".hex("é")),
    ("rsplit bytes sep", lambda: "a,b,c".rsplit(b",", 1)),
    ("rsplit bytearray sep", lambda: "a--b--c".rsplit(bytearray(b"--"), 1)),
    ("rsplit partial char", lambda: "aéb".rsplit(b"\xa9", 1)),
    ("rsplit str sep on bytes", lambda: b"x.y.z".rsplit(".", 1)),
    ("bytes + str", lambda: b"x" + "y"),
    ("bytes + str utf8", lambda: b"x" + "é"),
    ("bytes + memoryview", lambda: b"x" + memoryview(b"mv")),
    ("bytes + bytearray", lambda: b"x" + bytearray(b"ba")),
    ("bytes + int", lambda: b"x" + 1),
    ("str + bytes", lambda: "x" + b"y"),
    ("bytes == str", lambda: b"x" == "x"),
]
for name, fn in cases:
    show(name, fn)

empty = bytearray()
for name, fn in [
    ("strip", lambda: empty.strip()), ("lstrip", lambda: empty.lstrip(b"a")),
    ("rstrip", lambda: empty.rstrip()), ("find", lambda: empty.find(b"a")),
    ("find empty", lambda: empty.find(b"")), ("rfind", lambda: empty.rfind(bytearray())),
    ("count", lambda: empty.count(b"")), ("replace", lambda: empty.replace(b"", b"x")),
    ("split", lambda: empty.split(b",")), ("startswith", lambda: empty.startswith(b"")),
    ("in", lambda: b"" in empty), ("bytes find", lambda: b"abc".find(bytearray())),
    ("bytes strip", lambda: b"abc".strip(bytearray())), ("join", lambda: empty.join([b"a", b"b"])),
]:
    show("empty " + name, fn)

for src in [b'x = "a\xf0"', b'x = "\xc3"', b"x = '\xff\xfe'", b'\xf0 = 1', b'x = f"{1}\xe2\x82"',
            b'x = b"\xf0"\nprint(x)', b'x = "\xe2\x82\xac"\nprint(x, len(x))', b'# \xf0 comment\nprint("ok")']:
    try:
        exec(src)
    except SyntaxError as e:
        print("SyntaxError", e)
