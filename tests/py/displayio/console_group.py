# The console's group is the system's own: every change to it is refused.
import displayio

t = displayio.VELMORA_TERMINAL
print(type(t).__name__, t.scale, t.x, t.y, t.hidden)
for change in (lambda: t.append(displayio.Group()), lambda: t.insert(0, displayio.Group()), lambda: t.sort(),
               lambda: t.pop(), lambda: setattr(t, "x", 3), lambda: setattr(t, "y", 3),
               lambda: setattr(t, "scale", 2), lambda: setattr(t, "hidden", True)):
    try:
        change()
        print("changed")
    except RuntimeError as e:
        print("RuntimeError", e)
