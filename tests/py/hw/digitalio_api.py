# DigitalInOut: directions and their guards, pulls of unwired pins, the enumerations, deinit.
import board
import digitalio
from digitalio import DigitalInOut, Direction, DriveMode, Pull

print(Direction.INPUT, Direction.OUTPUT, DriveMode.PUSH_PULL, DriveMode.OPEN_DRAIN, Pull.UP, Pull.DOWN)
print(Direction.INPUT is Direction.INPUT, Pull.UP == Pull.DOWN, type(Pull.UP))


def attempt(label, fn):
    try:
        print(label, fn())
    except Exception as e:
        print(label, type(e).__name__ + ":", e)


d = DigitalInOut(board.D2)
print(d.direction, d.pull, d.value)
attempt("set value on input", lambda: setattr(d, "value", True))
attempt("drive_mode on input", lambda: d.drive_mode)
attempt("set drive_mode on input", lambda: setattr(d, "drive_mode", DriveMode.PUSH_PULL))

# An unwired input reads its pull: pull-up 1, pull-down 0, no pull 0.
for pull in (Pull.UP, Pull.DOWN, None):
    d.switch_to_input(pull=pull)
    print("pull", d.pull, d.value)
d.pull = Pull.UP
print(d.pull, d.value)
attempt("switch_to_input(pull=1)", lambda: d.switch_to_input(pull=1))
attempt("pull = 'UP'", lambda: setattr(d, "pull", "UP"))
attempt("switch_to_input(Direction.INPUT)", lambda: d.switch_to_input(Direction.INPUT))

# An output returns the value written, whatever the line does.
d.switch_to_output()
print(d.direction, d.value, d.drive_mode)
attempt("pull on output", lambda: d.pull)
attempt("set pull on output", lambda: setattr(d, "pull", None))
for v in (1, 0, "yes", [], 2.5):
    d.value = v
    print("value", repr(v), d.value)
d.switch_to_output(True, DriveMode.OPEN_DRAIN)
print(d.value, d.drive_mode)
d.switch_to_output(value=False, drive_mode=None)
print(d.value, d.drive_mode)
d.drive_mode = DriveMode.OPEN_DRAIN
print(d.drive_mode)

# Writing the direction: INPUT means no pull, OUTPUT means low and push-pull.
d.direction = Direction.INPUT
print(d.direction, d.pull)
d.direction = Direction.OUTPUT
print(d.direction, d.value, d.drive_mode)
attempt("direction = 1", lambda: setattr(d, "direction", 1))

d.deinit()
d.deinit()
for label, fn in (("value", lambda: d.value), ("direction", lambda: d.direction),
                  ("switch_to_output", lambda: d.switch_to_output()), ("enter", lambda: d.__enter__())):
    attempt(label, fn)

with DigitalInOut(board.LED) as led:
    led.direction = Direction.OUTPUT
    led.value = True
    print("in with", led.value)
attempt("after with", lambda: led.value)

# Two objects may hold the same pin; construction takes exactly one pin.
a = DigitalInOut(board.D0)
b = DigitalInOut(board.D0)
print(a is b)
attempt("no pin", lambda: DigitalInOut())
attempt("int pin", lambda: DigitalInOut(5))
attempt("keyword pin", lambda: DigitalInOut(pin=board.D0))
attempt("two pins", lambda: DigitalInOut(board.D0, board.D1))
print(sorted(k for k in dir(digitalio) if not k.startswith("__")))
