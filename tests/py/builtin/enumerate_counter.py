# enumerate counts on past the machine word: its counter becomes a long integer, and a long start
# is taken as it is.
for start in [2**31 - 1, 2**30 - 1, -2**30 - 1, 2**70, -1, True]:
    print([n for n, _ in enumerate("abc", start)])
print(list(enumerate("ab", start=2**63 - 1)))
for bad in [1.5, "1", None]:
    try:
        enumerate("a", bad)
    except TypeError:
        print("TypeError", type(bad).__name__)
