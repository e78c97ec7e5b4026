# Dictionaries keyed by coordinate tuples: the cost of hashing tuples and of probing a table
# whose keys differ only in the order or the split of their items.
def run(n, rounds):
    total = 0
    for r in range(rounds):
        grid = {}
        for i in range(n):
            for j in range(n):
                grid[(i, j)] = i * j + r
        for i in range(n):
            for j in range(n):
                total += grid[(j, i)]
        total += len(grid)
    return total

print(run(100, 240))
