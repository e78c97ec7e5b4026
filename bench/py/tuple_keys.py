# A dictionary of coordinate pairs, filled and read back 150 times: tuple keys whose items differ
# only in order or by small amounts must still spread over the table.
total = 0
for rnd in range(150):
    grid = {}
    for i in range(60):
        for j in range(60):
            grid[(i, j)] = i * j + rnd
    for i in range(60):
        for j in range(60):
            total += grid[(j, i)]
print(len(grid), total)
