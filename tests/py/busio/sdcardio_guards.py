# sdcardio on a board without a Python SPI bus: the class exists, and every way of opening a card
# is refused by the bus check.
import board
import sdcardio

print(sdcardio.__name__, sorted(k for k in dir(sdcardio) if not k.startswith("__")))
print(sorted(k for k in dir(sdcardio.SDCard) if not k.startswith("__")))
for args, kw in (((), {}), ((None, board.D10), {}), ((board.I2C(), board.D10), {}), ((), {"cs": board.D10, "baudrate": 1})):
    try:
        sdcardio.SDCard(*args, **kw)
    except TypeError as e:
        print("TypeError:", e)
