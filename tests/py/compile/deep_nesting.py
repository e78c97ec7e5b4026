# options: --pystack 64K --heap 8M
# Source nested deeper than the compiler's machine stack allows fails with RuntimeError, which the
# program can catch; moderately deep source compiles and runs.
def f(x):
    return x


a = [[1]]
shapes = [("calls", "f(", ")"), ("lists", "[", "]"), ("dicts", "{1: ", "}"), ("subscripts", "a[0][", "]"),
          ("conditional", "0 if 0 else ", ""), ("lambdas", "(lambda: ", ")()")]
for name, left, right in shapes:
    for depth in (20, 20000):
        src = "x = " + left * depth + "0" + right * depth
        try:
            exec(src)
            print(name, depth, "ran")
        except RuntimeError as e:
            print(name, depth, "RuntimeError", e)
        except IndexError:
            print(name, depth, "ran")  # the subscripts index the small list
print(eval("f(" * 30 + "7" + ")" * 30))
