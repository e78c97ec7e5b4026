# A class body that raises leaves the enclosing namespace in place.
try:
    class C:
        inside = 1
        raise ValueError("in body")
except ValueError as e:
    print("caught", e)

after = 5
print(globals().get("after"), "inside" in globals())

def f():
    try:
        class D:
            raise KeyError
    except KeyError:
        pass
    local_name = 3
    return local_name

print(f())
