# __str__ and __repr__ must return strings.
class BadStr:
    def __str__(self):
        return 1

class BadRepr:
    def __repr__(self):
        return None

for o in (BadStr(),):
    try:
        print(str(o))
    except TypeError as e:
        print("TypeError", e)
try:
    print(repr(BadRepr()))
except TypeError as e:
    print("TypeError", e)
