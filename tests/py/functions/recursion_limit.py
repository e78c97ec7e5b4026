# Unbounded recursion ends in a catchable RuntimeError (machine stack or Python stack), after
# which calls work again.
def down(n):
    return down(n + 1)
try:
    down(0)
except RuntimeError:
    print("RuntimeError caught")
def fact(n):
    return 1 if n <= 1 else n * fact(n - 1)
print(fact(10))
