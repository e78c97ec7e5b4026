# IncrementalEncoder without turning: construction, position and divisor, deinit, bad arguments.
import board
import rotaryio


def attempt(label, fn):
    try:
        print(label, fn())
    except Exception as e:
        print(label, type(e).__name__ + ":", e)


e = rotaryio.IncrementalEncoder(board.D9, board.D11)
print(e.position, e.divisor)
e.position = 42
print(e.position)
e.position = -7
print(e.position)
# The divisor keeps 8 signed bits.
for div in (1, 2, 300, -1, 0, 127, 128):
    e.divisor = div
    print("divisor", div, e.divisor)
attempt("position = 'x'", lambda: setattr(e, "position", "x"))
e.deinit()
e.deinit()
attempt("position", lambda: e.position)
attempt("set position", lambda: setattr(e, "position", 1))
attempt("divisor", lambda: e.divisor)

with rotaryio.IncrementalEncoder(pin_a=board.A0, pin_b=board.A1, divisor=2) as k:
    print("in with", k.position, k.divisor)
attempt("after with", lambda: k.position)

attempt("no pins", lambda: rotaryio.IncrementalEncoder())
attempt("one pin", lambda: rotaryio.IncrementalEncoder(board.D9))
attempt("int pin_b", lambda: rotaryio.IncrementalEncoder(board.D9, 3))
attempt("float divisor", lambda: rotaryio.IncrementalEncoder(board.D9, board.D11, 1.5))
# Dropped encoders stop counting when collected.
for i in range(20):
    rotaryio.IncrementalEncoder(board.D12, board.D13)
import gc
gc.collect()
print("collected")
