# The supervisor module from a program: its enumeration, properties, checks and errors.
import supervisor

r = supervisor.runtime
print(supervisor.RunReason.STARTUP, supervisor.RunReason.AUTO_RELOAD)
print(supervisor.RunReason.SUPERVISOR_RELOAD, supervisor.RunReason.REPL_RELOAD)
print(r.run_reason is supervisor.RunReason.STARTUP, supervisor.SafeModeReason)
print(r.usb_connected, r.ble_workflow, type(r.serial_bytes_available).__name__)

# Auto-reload switches; the brightness keeps to one byte.
was = r.autoreload
r.autoreload = False
print(r.autoreload)
r.autoreload = 1
print(r.autoreload)
r.autoreload = was
for level in (0, 255, 128):
    r.rgb_status_brightness = level
    print(r.rgb_status_brightness)
for bad in (-1, 256, 300):
    try:
        r.rgb_status_brightness = bad
    except ValueError as e:
        print("ValueError", e)
try:
    r.rgb_status_brightness = "x"
except TypeError:
    print("TypeError")

# Read-only and unavailable properties.
for name in ("usb_connected", "run_reason", "serial_connected"):
    try:
        setattr(r, name, 1)
    except AttributeError:
        print("read-only", name)
for action in (lambda: r.safe_mode_reason, lambda: setattr(r, "ble_workflow", True),
               lambda: supervisor.set_usb_identification("maker", "product")):
    try:
        action()
    except NotImplementedError:
        print("NotImplementedError")

# The next program: names checked where the run will look for them.
cases = [
    (("supervisor_api.py",), {}),
    (("/supervisor_api.py",), {}),
    (("missing.py",), {}),
    ((None,), {"reload_on_success": True}),
    ((None,), {}),
    (("supervisor_api.py",), {"working_directory": "/"}),
    (("supervisor_api.py",), {"working_directory": "/nowhere"}),
    ((b"code.py",), {}),
    (("supervisor_api.py",), {"working_directory": 5}),
]
for args, kwargs in cases:
    try:
        print(supervisor.set_next_code_file(*args, **kwargs))
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
supervisor.set_next_code_file(None)

print(supervisor.get_setting("NOT_A_KEY"), supervisor.get_setting("NOT_A_KEY", 7))
try:
    supervisor.get_setting(3)
except TypeError as e:
    print("TypeError", e)
print(supervisor.get_previous_traceback())

# A 29-bit counter that starts 65536 ms before its wrap.
t = supervisor.ticks_ms()
print(0 <= t < 1 << 29, t >= 0x1FFF0000 or t < 0x10000)

print(supervisor.status_bar.console, supervisor.status_bar.display)
