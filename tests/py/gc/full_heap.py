# options: --heap 16K
# With the heap completely full (caught MemoryError, the filler still alive), printing values
# and raising and catching exceptions still work: numbers are formatted on the stack, and an
# exception's message survives even when the heap cannot hold it. (Exceptions raised then may
# share one emergency object, so the first one is not looked at again afterwards.)
import gc
e = v = code = None
keep = [1, -70000, 2.5, 'abc', (1, 2), {'k': 'v'}, None, True]
# Large pieces first, then ever smaller ones, then single-block objects until not even one
# block is left.
filler = [None] * 3000
count = 0
size = 4096
try:
    while size > 0:
        try:
            filler[count] = bytearray(size)
            count += 1
        except MemoryError:
            size //= 2
    while True:
        filler[count] = (count,)
        count += 1
except MemoryError as e:
    print(keep)
    print(12345, -7, sep=', ')
    code = 0
    while code < 4:
        try:
            if code == 0:
                raise ValueError('while full')
            elif code == 1:
                keep[100]
            elif code == 2:
                undefined_name_while_full
            else:
                1 // 0
        except Exception as v:
            print(type(v).__name__, v)
        code += 1
filler = None
gc.collect()
print('recovered', sum(range(10)), [i * i for i in range(5)])
