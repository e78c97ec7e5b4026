# split, strip, slicing and concatenation: ASCII and non-ASCII text, empty pieces, separators
# of one and several bytes, maximum cuts, and results that are or are not interned names.
split_cases = [
    ("", None, -1), ("   ", None, -1), (" a  b ", None, -1), ("a\tb\nc\rd\x0be\x0cf g", None, -1),
    (" a b c ", None, 1), (" a b c ", None, 0), ("a b", None, 5), ("héllo wörld  ñ", None, -1),
    ("", ",", -1), ("a,b,,c", ",", -1), (",a,", ",", -1), (",,", ",", -1),
    ("a,b,c", ",", 1), ("a,b,c", ",", 0), ("abc", "abc", -1), ("ab", "abc", -1),
    ("xxabxxabxxx", "xx", -1), ("aaaa", "aa", -1), ("aaa", "aa", -1), ("a--b-c---d", "--", -1),
    ("é,ü,ö", ",", -1), ("aébéc", "é", -1), ("aébéc", "éb", -1), ("append,split,zz", ",", -1),
    ("x" * 300 + ",y", ",", -1),
]
for text, sep, n in split_cases:
    r = text.split(sep, n) if n != -1 else (text.split(sep) if sep is not None else text.split())
    print(repr(text)[:40], repr(sep), n, r if len(repr(r)) < 200 else len(r))

bsplit = [(b"a b  c", None), (b"a,b,,c", b","), (b"", b","), (b"\xff,\xfe", b",")]
for text, sep in bsplit:
    print(text.split(sep) if sep is not None else text.split())
print(bytearray(b"a,b").split(b","))

strip_cases = [
    ("  abc  ", None), ("abc", None), ("   ", None), ("", None), ("123abc456", "0123456789"),
    ("alpha3", "0123456789"), ("999", "0123456789"), ("ééaéé", "é"), ("éaé", "a"),
    ("xéx", "x"), ("\t\n a \r\x0b\x0c", None), ("abcba", "ab"),
]
for text, chars in strip_cases:
    print(repr(text), repr(chars), repr(text.strip(chars)), repr(text.lstrip(chars)),
          repr(text.rstrip(chars)))
print(b"  ab  ".strip(), b"xxabxx".strip(b"x"), bytearray(b" q ").strip())
s = "unchanged"
print(s.strip() is s, s.lstrip("z") is s)

# Results equal to interned names compare and hash like the names themselves.
d = {"append": 1, "split": 2}
for piece in "append split zzz".split() + ["xappendx".strip("x"), "appendix"[:6], "app" + "end"]:
    print(piece, piece in d, d.get(piece), hash(piece) == hash("append"))

sl = "héllo wörld"
print(sl[1:4], sl[:0], sl[7:], sl[-5:-1], sl[3:2] == "", sl[:100])
print("" + "", "a" + "", "" + "b", "ab" + "c", "é" + "ü", ("x" * 5) + ("y" * 3))
print(str(0), str(-7), str(123456789), str(-1073741824), str(1073741823), str(2 ** 40), str(True), str("x"), str(b"q"))
