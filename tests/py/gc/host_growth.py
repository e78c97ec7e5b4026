# options: --heap 8K --heap-max 4M --pystack 64K
# With --heap-max the heap grows from the host past the simulated board RAM (about 400K), up to
# the limit given; beyond it allocation fails with MemoryError as it would on the board.
blocks = []
for i in range(100):
    blocks.append(bytearray(20000))
print(len(blocks), sum(len(b) for b in blocks))
try:
    big = []
    while True:
        big.append(bytearray(100000))
except MemoryError:
    n = len(big)
    big = None
    print("MemoryError after more than 2M:", n > 20)
