# A board I2C bus with nothing wired: the lock check before any argument, slice checks before any
# traffic, and the error of a transfer that no device acknowledges.
import board
from array import array

i2c = board.I2C()
print(i2c is board.I2C(), i2c is board.ARDUINO_I2C(), i2c is not board.MIKROBUS_I2C())
print(board.MIKROBUS_I2C() is board.FLEXCOMM3_LPI2C3(), board.DVP_20PIN_I2C() is board.FLEXCOMM7_LPI2C7())


def attempt(label, fn):
    try:
        print(label, fn())
    except Exception as e:
        print(label, type(e).__name__, e)


# Without the lock every transfer refuses, even with arguments that are wrong as well.
attempt("scan", lambda: i2c.scan())
attempt("probe", lambda: i2c.probe(0x3C))
attempt("writeto", lambda: i2c.writeto(0x3C, b"x"))
attempt("writeto bad", lambda: i2c.writeto())
attempt("readfrom_into bad", lambda: i2c.readfrom_into("x", 5, start="y"))
attempt("writeto_then_readfrom", lambda: i2c.writeto_then_readfrom(0x3C, b"", bytearray(1)))

print(i2c.try_lock(), i2c.try_lock())
attempt("scan", lambda: i2c.scan())
attempt("probe", lambda: i2c.probe(0x3C))
attempt("empty read", lambda: i2c.readfrom_into(0x3C, bytearray(0)))
attempt("empty slice", lambda: i2c.readfrom_into(0x3C, bytearray(4), start=3, end=1))
attempt("empty in slice", lambda: i2c.writeto_then_readfrom(0x3C, b"a", bytearray(2), in_start=2))
attempt("no buffer", lambda: i2c.writeto(0x3C, 5))
attempt("read-only buffer", lambda: i2c.readfrom_into(0x3C, b"abc"))
attempt("nobody there", lambda: i2c.writeto(0x3C, b""))
attempt("nobody there", lambda: i2c.readfrom_into(0x3C, array("H", [1, 2]), start=1))
attempt("nobody there", lambda: i2c.writeto_then_readfrom(0x3C, b"\x00", bytearray(2)))
i2c.unlock()
attempt("after unlock", lambda: i2c.scan())

# deinit and with have no effect on a board bus.
with i2c as bus:
    print(bus is i2c)
i2c.deinit()
print(i2c.try_lock())
i2c.unlock()
