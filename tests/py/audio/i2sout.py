# The board's I2S outputs: one object per controller, its state flags and the deinitialised state.
import array
import audiobusio
import audiocore
import board

a = board.SAI0()
print(a is board.SAI0(), a is board.SAI1(), type(a).__name__)
print(a.playing, a.paused)
try:
    a.pause()
except RuntimeError as e:
    print(e)
a.resume()
print("resume when not paused does nothing", a.paused)
a.stop()
try:
    audiobusio.I2SOut(board.D2, board.D3, board.D4)
except NotImplementedError as e:
    print(e)
try:
    audiobusio.I2SOut(board.D2, 3, board.D4)
except (TypeError, ValueError) as e:
    print(type(e).__name__, e)
try:
    audiobusio.PDMIn(board.D2, board.D3)
except NotImplementedError as e:
    print(e)
try:
    a.play(bytearray(4))
except TypeError as e:
    print(e)

with board.SAI1() as b:
    print(b.playing)
for use in (lambda: b.playing, lambda: b.play(audiocore.RawSample(bytearray(4))), b.stop, b.pause, b.resume):
    try:
        use()
    except ValueError as e:
        print(e)
b.deinit()
print("SAI1 again:", board.SAI1().playing)
