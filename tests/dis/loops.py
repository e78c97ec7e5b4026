total = 0
for i in range(10):
    if i % 2:
        continue
    total += i
while total > 3:
    total -= 3
print(total)
