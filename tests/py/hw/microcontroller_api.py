# microcontroller: the pin module, the processor, the enumerations and the chip-wide functions.
import microcontroller as mc

pins = [k for k in dir(mc.pin) if not k.startswith("__")]
print(len(pins), pins[0], pins[31], pins[32], pins[-1])
print(all(type(getattr(mc.pin, k)) is mc.Pin for k in pins))
print(mc.pin.P3_08, mc.pin.P4_09)

cpu = mc.cpu
print(type(cpu), cpu.frequency, cpu.voltage, cpu.temperature, cpu.reset_reason)
uid = cpu.uid
print(type(uid), len(uid), cpu.uid == uid, cpu.uid is uid)
for prop in ("frequency", "voltage", "uid"):
    try:
        setattr(cpu, prop, 1)
    except AttributeError:
        print("read-only", prop)

for name in ("POWER_ON", "BROWNOUT", "SOFTWARE", "DEEP_SLEEP_ALARM", "RESET_PIN", "WATCHDOG", "UNKNOWN",
             "RESCUE_DEBUG"):
    print(getattr(mc.ResetReason, name))
print(mc.ResetReason.UNKNOWN is cpu.reset_reason)

for name in ("UF2", "NORMAL", "SAFE_MODE", "BOOTLOADER"):
    mode = getattr(mc.RunMode, name)
    print(mode, mode is getattr(mc.RunMode, name), mc.on_next_reset(mode) if name != "SAFE_MODE" else "-")

for bad in (1, None, "NORMAL", mc.ResetReason.POWER_ON):
    try:
        mc.on_next_reset(bad)
    except ValueError as e:
        print("ValueError", e)

print(mc.delay_us(1000), mc.delay_us(0), mc.delay_us(2.5))
try:
    mc.delay_us("x")
except TypeError as e:
    print("TypeError", e)

# Masking nests; only the outermost pair touches the hardware.
mc.disable_interrupts()
mc.disable_interrupts()
mc.enable_interrupts()
mc.enable_interrupts()
print("balanced")

print(mc.nvm, mc.watchdog)
for t in (mc.Pin, mc.Processor):
    try:
        t()
    except TypeError as e:
        print("TypeError", e)
try:
    mc.pin.P0_10.x
except AttributeError as e:
    print("AttributeError", e)
