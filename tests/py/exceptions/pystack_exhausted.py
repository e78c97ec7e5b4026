# options: --pystack 4K
# With a small Python stack, unbounded recursion exhausts it first: RuntimeError whose argument
# is 'pystack exhausted', caught, after which calls work again.
def down(n):
    return down(n + 1)
try:
    down(0)
except RuntimeError as e:
    print(repr(e), e.args)
def sum_to(n):
    return 0 if n == 0 else n + sum_to(n - 1)
print(sum_to(20))
def uncaught(n):
    return uncaught(n + 1)
try:
    uncaught(0)
except RuntimeError:
    print('again')
