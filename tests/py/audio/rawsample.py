# RawSample: element types, format properties, length rules and the deinitialised state.
import array
import audiocore

for code in ("b", "B", "h", "H"):
    s = audiocore.RawSample(array.array(code, [0] * 8), sample_rate=11025)
    print(code, s.sample_rate, s.bits_per_sample, s.channel_count)
s = audiocore.RawSample(bytearray(4))
print("bytearray", s.sample_rate, s.bits_per_sample, s.channel_count)

bad = [
    ("float array", lambda: audiocore.RawSample(array.array("f", [0.0] * 4))),
    ("no buffer", lambda: audiocore.RawSample(3)),
    ("channel_count 0", lambda: audiocore.RawSample(bytearray(4), channel_count=0)),
    ("channel_count 3", lambda: audiocore.RawSample(bytearray(6), channel_count=3)),
    ("sample_rate 0", lambda: audiocore.RawSample(bytearray(4), sample_rate=0)),
    # double-buffered: each half holds whole frames (2 bytes x 2 channels x 2 halves)
    ("halves of 12 bytes", lambda: audiocore.RawSample(array.array("h", [0] * 6), channel_count=2, single_buffer=False)),
    ("odd stereo bytes", lambda: audiocore.RawSample(bytearray(3), channel_count=2)),
]
for name, make in bad:
    try:
        make()
        print(name, "accepted")
    except (ValueError, TypeError) as e:
        print(name, type(e).__name__, e)

ok = audiocore.RawSample(array.array("h", [0] * 8), channel_count=2, single_buffer=False)
print("halves of 16 bytes", ok.channel_count)

s.sample_rate = 22050
print(s.sample_rate)
try:
    s.sample_rate = 0
except ValueError as e:
    print(e)
try:
    s.bits_per_sample = 16
except AttributeError:
    print("bits_per_sample is read-only")

with audiocore.RawSample(bytearray(2)) as t:
    print(t.channel_count)
for get in (lambda: t.sample_rate, lambda: t.channel_count, lambda: t.bits_per_sample):
    try:
        get()
    except ValueError as e:
        print(e)
t.deinit()
print("deinit twice is harmless")
