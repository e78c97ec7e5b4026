# Tuple hashes depend on the order and the split of the items, so coordinate keys spread over a
# table instead of sharing a few values; equal tuples still hash equal, whatever the item types.
keys = [(i, j) for i in range(60) for j in range(60)]
print("distinct hashes of 3600 pairs >= 3550:", len(set(hash(k) for k in keys)) >= 3550)
print("order and split matter:", len({hash((1, 2)), hash((2, 1)), hash((0, 3)), hash((3, 0))}) == 4)
print("nesting matters:", hash(((1, 2), 3)) != hash((1, (2, 3))), hash(()) != hash(((),)))
print("length matters:", hash((0,)) != hash((0, 0)), hash((1,)) != hash(1))

equal_pairs = [
    ((1, 1.0), (1.0, True)),
    ((0, "a", b"b"), (False, "a", b"b")),
    (((2, 3.0), 4), ((2.0, 3), 4.0)),
    ((), ()),
    ((10**20, -5), (10**20, -5.0)),
]
for t, u in equal_pairs:
    print(t == u, hash(t) == hash(u))

# A dict of coordinate keys: filled, read back, updated and emptied.
grid = {}
for i, j in keys:
    grid[(i, j)] = i * 60 + j
print(len(grid), grid[(42, 7)], grid[(7, 42)], sum(grid[(j, i)] for i, j in keys) == sum(range(3600)))
for i, j in keys[::2]:
    del grid[(i, j)]
print(len(grid), (0, 0) in grid, (0, 1) in grid, grid.get((59, 59)))
print(len({(i % 7, i % 11, i % 13) for i in range(2000)}))
