# Strings of every length up to a few words built at run time hash like the same text written in
# the program, and find it as a dict key (names of the program are looked up by hashed text).
lits = ["", "a", "ab", "abc", "abcd", "abcde", "abcdef", "abcdefg", "abcdefgh", "abcdefghi",
        "abcdefghij", "abcdefghijk", "abcdefghijkl", "abcdefghijklm", "\xe9t\xe9", "x\u20acy"]
d = {}
for i, s in enumerate(lits):
    d[s] = i
rows = []
for i, s in enumerate(lits):
    built = "".join([c for c in s])
    upper = s.upper().lower()
    rows.append((len(built), hash(built) == hash(s), d.get(built), d.get(upper), built == s))
print(rows)
text = "abcdefghijklm"
print([d.get(text[:n], -1) for n in range(len(text) + 1)])
print([hash(text[:n]) == hash(lits[n]) for n in range(len(text) + 1)])
