# The bus classes: names, the pin checks before the refusal, and the refusals themselves.
import board
import busio

print(busio.__name__, sorted(k for k in dir(busio) if not k.startswith("__")))


def attempt(label, fn):
    try:
        fn()
        print(label, "no error")
    except Exception as e:
        print(label, type(e).__name__, e)


attempt("I2C pins", lambda: busio.I2C(board.SCL, board.SDA))
attempt("I2C keywords", lambda: busio.I2C(board.SCL, board.SDA, frequency=400000, timeout=10))
attempt("I2C bad scl", lambda: busio.I2C(1, board.SDA))
attempt("I2C bad sda", lambda: busio.I2C(board.SCL, "x"))
attempt("I2C missing sda", lambda: busio.I2C(board.SCL))
attempt("SPI clock only", lambda: busio.SPI(board.D13))
attempt("SPI MOSI", lambda: busio.SPI(board.D13, board.D11))
attempt("SPI MISO", lambda: busio.SPI(board.D13, MISO=board.D12))
attempt("SPI bad clock", lambda: busio.SPI(None, board.D11))
attempt("SPI bad MOSI", lambda: busio.SPI(board.D13, 5))
attempt("SPI bad MISO", lambda: busio.SPI(board.D13, None, 5))
attempt("UART", lambda: busio.UART())
attempt("UART args", lambda: busio.UART(board.D1, board.D0, baudrate=9600, nonsense=1))
