# What the heap reports for int results: a long integer result is its object and its digit
# block (two 16-byte blocks), a result that fits a small int takes nothing, and a chain of
# operations counts every long intermediate it makes.
import gc
import struct


def figures(a, small):
    gc.collect()
    gc.disable()
    out = []
    m = gc.mem_alloc()
    b = a + 1
    out.append(gc.mem_alloc() - m)
    m = gc.mem_alloc()
    c = a & 0xFF
    out.append(gc.mem_alloc() - m)
    m = gc.mem_alloc()
    d = a * a
    out.append(gc.mem_alloc() - m)
    m = gc.mem_alloc()
    e = small * small
    out.append(gc.mem_alloc() - m)
    m = gc.mem_alloc()
    g = (a * 3 + 5) & 0xFFFFFFFFFF
    out.append(gc.mem_alloc() - m)
    m = gc.mem_alloc()
    h = (a * 3 + 5) & 0xFFFF
    out.append(gc.mem_alloc() - m)
    m = gc.mem_alloc()
    k = a % 7
    out.append(gc.mem_alloc() - m)
    m = gc.mem_alloc()
    n = a // a
    out.append(gc.mem_alloc() - m)
    m = gc.mem_alloc()
    p = a == small
    out.append(gc.mem_alloc() - m)
    gc.enable()
    return out, b, c, d, e, g, h, k, n, p


print(figures(2 ** 40, 2 ** 20))
print(figures(-2 ** 62, -2 ** 29))
print(figures(2 ** 80 + 1, 2 ** 29 + 3))
