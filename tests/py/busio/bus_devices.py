# I2CDevice and SPIDevice talk to a bus only through its methods: a recording bus shows what each
# forwards, when the lock is taken and released, and how extra clocks and the chip select go.
import board
import digitalio
from orlitz_bus_device import i2c_device, spi_device
from orlitz_bus_device.i2c_device import I2CDevice
from orlitz_bus_device.spi_device import SPIDevice
import orlitz_bus_device

print(orlitz_bus_device.__name__, i2c_device.__name__, spi_device.__name__)


class RecordingBus:
    def __init__(self, answering=(), busy_for=0):
        self.answering = answering
        self.busy_for = busy_for
        self.log = []

    def try_lock(self):
        if self.busy_for > 0:
            self.busy_for -= 1
            self.log.append("try_lock refused")
            return False
        self.log.append("try_lock")
        return True

    def unlock(self):
        self.log.append("unlock")

    def probe(self, address):
        self.log.append("probe 0x%x" % address)
        return address in self.answering

    def readfrom_into(self, address, buf, **kw):
        self.log.append("readfrom_into 0x%x %d %s" % (address, len(buf), sorted(kw.items())))

    def writeto(self, address, buf, **kw):
        self.log.append("writeto 0x%x %r %s" % (address, bytes(buf), sorted(kw.items())))

    def writeto_then_readfrom(self, address, out, inp, **kw):
        self.log.append("writeto_then_readfrom 0x%x %r %d %s" % (address, bytes(out), len(inp), sorted(kw.items())))

    def configure(self, **kw):
        self.log.append("configure %s" % sorted(kw.items()))

    def write(self, buf):
        self.log.append("write %r" % bytes(buf))

    def show(self, title):
        print(title)
        for line in self.log:
            print("  ", line)
        self.log = []


bus = RecordingBus(answering=(0x68,), busy_for=2)
dev = I2CDevice(bus, 0x168)  # the low 8 bits: 0x68
bus.show("probe at construction, after two refusals")
with dev as d:
    print(d is dev)
    d.readinto(bytearray(4))
    d.readinto(bytearray(4), start=1, end=3)
    d.write(b"ab", end=-1)
    d.write(b"cd", start=-1, end=2147483647)
    d.write_then_readinto(b"x", bytearray(2))
    d.write_then_readinto(b"xy", bytearray(3), out_start=1, out_end=2, in_start=1, in_end=-1)
bus.show("forwarding: start always, end only when given")

try:
    I2CDevice(bus, 0x77)
except ValueError as e:
    print("ValueError:", e)
bus.show("no device: the lock is given back before the error")
I2CDevice(bus, 0x77, probe=False)
bus.show("probe=False touches nothing")

spi = RecordingBus()
for clocks in (0, 1, 8, 9, 17):
    with SPIDevice(spi, None, baudrate=250000, polarity=1, phase=0, extra_clocks=clocks) as b:
        print(b is spi)
    spi.show("extra_clocks=%d" % clocks)

cs = digitalio.DigitalInOut(board.D10)
device = SPIDevice(spi, cs)
print(cs.direction, cs.drive_mode, cs.value)
with device:
    print("selected", cs.value)
print("deselected", cs.value)
spi.show("chip select low while selected")
high = SPIDevice(spi, cs, cs_active_value=True)
with high:
    print("selected", cs.value)
print("deselected", cs.value)
spi.log = []

for bad in (5, board.D10):
    try:
        SPIDevice(spi, bad)
    except TypeError as e:
        print("TypeError:", e)
