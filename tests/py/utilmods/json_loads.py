# json.loads and json.load: every value kind from str, bytes and streams, escapes and surrogate
# pairs, numbers by the JSON grammar, object_hook, and malformed text raising JSONDecodeError
# (a ValueError) with Python's message and position.
import io
import json

for text in ('null', ' true ', 'false', '0', '-0', '123', '-45', '12345678901234567890123', '1.5',
             '-2.25e3', '1E2', '5e-1', '"s"', '""', '[]', '{}', '[1, [2, [3, []]]]', '{"a": {"b": [null]}}',
             '"\\"\\\\\\/\\b\\f\\n\\r\\t"', '"\\u0041\\u00e9\\u20ac"', '"\\ud83d\\ude00"',
             '"caf\u00e9"', '  [ 1 ,\n 2 ]\t', 'NaN', 'Infinity', '-Infinity'):
    v = json.loads(text)
    print(repr(text), repr(v), type(v).__name__)

doc = json.loads('{"z": 1, "a": [true, false, null], "n": {"x": -1.5}}')
print(sorted(doc.items()))
print(json.loads(b'{"k": "bytes"}'), json.loads(bytearray(b"[1]")), json.loads(b'\xef\xbb\xbf[2]'))
print(json.loads(b'"\xc3\xa9"') == "\u00e9")
print(json.load(io.StringIO('{"stream": [1, 2, 3]}')))
print(json.load(io.BytesIO(b'[4, 5]')))
print(json.loads('{"a": 1, "b": {"c": 2}}', object_hook=lambda d: sorted(d)))
print(json.loads('{"dup": 1, "dup": 2}'))

BAD = ('', ' ', '[', '[1', '[1,', '[1,]', '[1 2]', '{', '{"a"', '{"a" 1}', '{"a": }', '{"a": 1,}',
       '{1: 2}', "{'a': 1}", '"abc', '"a\\x"', '"\\u12"', '"\\u12G4"', '"tab\there"', '01', '1.',
       '-', '- 1', '.5', '1e', 'tru', 'nul', 'True', '[1] x', '{"a": 1}}', '\n\n  [1,\n  @]',
       '"caf\u00e9" x', '\ufeff[1]', 'infinity', '+1')
for text in BAD:
    try:
        print(text.encode(), "->", repr(json.loads(text)))
    except json.JSONDecodeError as e:
        print(text.encode(), "|", e, isinstance(e, ValueError))

try:
    json.loads("[" * 100000)
except RuntimeError:
    print("deep nesting refused")
lone = json.loads('"\\ud800x"')
print(len(lone), hex(ord(lone[0])), lone[1])
for bad in (None, 12, [1]):
    try:
        json.loads(bad)
    except TypeError:
        print("TypeError for", type(bad).__name__)

# A round trip keeps the data.
data = {"list": [1, 2.5, "x", None, True], "obj": {"k": "v\n\u00e9"}, "empty": [], "neg": -10}
for opts in ({}, {"indent": 2}, {"separators": (",", ":")}, {"ensure_ascii": False}):
    print(json.loads(json.dumps(data, **opts)) == data)
