# EPaperDisplay construction checks: each argument's range and type, refused before the bus is used.
import board
import displayio
import epaperdisplay

displayio.release_displays()
START = bytes([0x12, 0x00])
STOP = bytes([0x10, 0x01, 0x01])
BASE = dict(width=296, height=128, ram_width=296, ram_height=128, write_black_ram_command=0x24,
            refresh_display_command=0x20, refresh_time=0.05)


def make(*args, **changes):
    kw = dict(BASE)
    kw.update(changes)
    return epaperdisplay.EPaperDisplay(*(args or (object(), START, STOP)), **kw)


def attempt(label, f):
    try:
        f()
        print(label, "made")
    except Exception as e:
        print(label, type(e).__name__, e)


for label, changes in [
    ("rotation 45", dict(rotation=45)),
    ("width 0", dict(width=0)),
    ("ram_height 40000", dict(ram_height=40000)),
    ("colstart -1", dict(colstart=-1)),
    ("black command 256", dict(write_black_ram_command=256)),
    ("colour command 300", dict(write_color_ram_command=300)),
    ("colour command text", dict(write_color_ram_command="x")),
    ("highlight too big", dict(highlight_color=0x1000000)),
    ("refresh time -1", dict(refresh_time=-1)),
    ("seconds_per_frame text", dict(seconds_per_frame="x")),
    ("busy pin a number", dict(busy_pin=5)),
]:
    attempt(label, lambda: make(**changes))
attempt("long start sequence", lambda: make(object(), bytes(300), STOP))
attempt("not a bus", lambda: make(object(), START, STOP))
attempt("no refresh command", lambda: epaperdisplay.EPaperDisplay(object(), START, STOP, width=8, height=8,
                                                                  ram_width=8, ram_height=8,
                                                                  write_black_ram_command=0x24))

# a refused bus leaves the display slot free: the same refusal again, not "Too many displays"
attempt("not a bus again", lambda: make(object(), START, STOP))
