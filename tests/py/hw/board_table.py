# The board table: names in order, the first key naming a pin, the doubled SCL, the bus functions.
import board
import microcontroller

pin = microcontroller.pin
print(board.__name__, board.board_id)

# Each pin prints by the first board key that refers to it.
for name in ("LED", "RED_LED", "LED0", "D7", "USER_SW2", "A3", "LED1", "D4", "SCL", "TOUCH_INT", "PWM"):
    print(name, getattr(board, name))

# SCL stands twice: lookups find P1_00, yet P1_19 prints as board.SCL.
print(board.SCL is pin.P1_00, board.SCL is pin.P1_19, pin.P1_19)
keys = list(board.__dict__)
print(len(keys), keys.count("SCL"))
print(keys)

# Pins no board key names print by their microcontroller name.
print(pin.P2_05, pin.P0_00, pin.P5_31)

# The same pin object under several names.
print(board.LED is board.RED_LED is board.LED0 is board.D7 is pin.P0_10)
print(board.LED == pin.P0_10, board.LED != board.GREEN_LED, hash(board.D4) == hash(pin.P1_02))
print({board.LED: 1, pin.P0_10: 2})

# Aliased bus functions are one function object.
print(callable(board.I2C), board.I2C is board.ARDUINO_I2C, board.I2C is board.FLEXCOMM2_LPI2C2,
      board.I2C is board.NXP_8080_TOUCH_PANEL_I2C, board.UART is board.ARDUINO_SERIAL,
      board.MIKROBUS_I2C is board.FLEXCOMM3_LPI2C3, board.DVP_20PIN_I2C is board.FLEXCOMM7_LPI2C7,
      board.I2C is board.MIKROBUS_I2C, board.SAI0 is board.SAI1)

# Every pin of the board table is a Pin.
names = [k for k in dir(board) if type(getattr(board, k)) is microcontroller.Pin]
print(len(names), len(set(names)))
