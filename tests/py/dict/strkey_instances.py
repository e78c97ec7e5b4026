# Str keys looked up again and again in dicts that also hold keys of classes defined in Python:
# once such a key exists, equal texts may sit in two slots, and every lookup must give the answer
# of a full search. (The results follow this system's own dict rules, not CPython's.)
class K(str):
    def __hash__(self):
        return 12345


class Eq:
    def __eq__(self, other):
        return other == "y"

    def __hash__(self):
        return 7


def probe(d, keys):
    out = []
    for k in keys:
        for _ in range(3):
            out.append((k in d, d.get(k)))
            if k in d:
                d[k] = d[k] + 1
    return out


d = {}
d["x"] = 1
d[K("x")] = 2
d["y"] = 3
d[Eq()] = 4
print(len(d), sorted(d.values()))
print(probe(d, ["x", "y", "z"]))
print(sorted(d.values()))

# Plain str keys in a fresh dict keep answering correctly after the run has seen such keys.
e = {}
for w in ["a", "b", "a", "c", "b", "a"]:
    e[w] = e.get(w, 0) + 1
print(sorted(e.items()))
