# Edge cases where the built-ins must stay sound: len() of an int-subclass instance, round()
# with scales beyond single precision, and id() as an exact, stable integer.
class MyInt(int):
    pass
try:
    len(MyInt(3))
except TypeError as e:
    print("TypeError for len of an int subclass")
try:
    len(5)
except TypeError as e:
    print("TypeError for len of an int")
print(round(2.5), round(3.5), round(-2.5), round(25, -1), round(35, -1), round(-25, -1))
print(round(7), round(7, 2), round(1234, -2), round(1250, -2), round(1350, -2))
print(round(1.5, 50), round(-1.5, 60))
print(round(1.5, -50), round(-1.5, -60))
print(round(0.5, 1), round(2.0, 0))
print(round(float("inf"), 2), round(-float("inf"), 2))
class Thing:
    pass
t = Thing()
i = id(t)
print(type(i).__name__, i == id(t), i >= 0, id(t) == id(Thing()) and t is not t)
print(id(None) == id(None), id(1) == id(1))
