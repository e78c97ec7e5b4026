# WaveFile header checks: what is accepted, each refusal with its message, and the chunk walk.
import io
import struct
import audiocore


def chunk(name, body):
    pad = b"\0" if len(body) & 1 else b""
    return name + struct.pack("<I", len(body)) + body + pad


def fmt(tag=1, channels=1, rate=8000, bits=16, extra=b"", size=None):
    align = channels * ((bits + 7) // 8)
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits) + extra
    if size is not None:
        body = body[:size]
    return chunk(b"fmt ", body)


def wave(fmt_chunk, *chunks, data=b"\0\0\0\0"):
    body = b"WAVE" + fmt_chunk + b"".join(chunks) + chunk(b"data", data)
    return io.BytesIO(b"RIFF" + struct.pack("<I", len(body)) + body)


extensible = struct.pack("<HHIH", 22, 16, 4, 1) + b"\0" * 14
cases = [
    ("pcm16 mono", wave(fmt())),
    ("pcm8 stereo", wave(fmt(channels=2, bits=8))),
    ("18-byte chunk", wave(fmt(extra=b"\0\0"))),
    ("18-byte chunk with extension", wave(fmt(extra=b"\1\0"))),
    ("extensible pcm", wave(fmt(tag=0xFFFE, extra=extensible))),
    ("extensible float", wave(fmt(tag=0xFFFE, extra=extensible[:8] + b"\3" + extensible[9:]))),
    ("extensible, other valid bits", wave(fmt(tag=0xFFFE, extra=struct.pack("<HH", 22, 12) + extensible[4:]))),
    ("float tag", wave(fmt(tag=3))),
    ("three channels", wave(fmt(channels=3))),
    ("no channels", wave(fmt(channels=0))),
    ("24 bits", wave(fmt(bits=24))),
    ("12 bits", wave(fmt(bits=12))),
    ("0 bits", wave(fmt(bits=0))),
    ("rate 0", wave(fmt(rate=0))),
    ("14-byte chunk", wave(fmt(size=14))),
    ("42-byte chunk", wave(fmt(extra=b"\0" * 26))),
    ("list chunk first", wave(fmt(), chunk(b"LIST", b"INFOabc"))),
    ("odd chunk and pad", wave(fmt(), chunk(b"junk", b"x"), chunk(b"fact", b"\1\0\0\0"))),
    ("not RIFF", io.BytesIO(b"RIFX" + wave(fmt()).getvalue()[4:])),
    ("no data chunk", io.BytesIO(b"RIFF\x10\0\0\0WAVE" + fmt())),
    ("short", io.BytesIO(b"RIFF")),
]
for name, f in cases:
    try:
        w = audiocore.WaveFile(f)
        print(name, "->", w.sample_rate, w.bits_per_sample, w.channel_count)
    except (ValueError, OSError) as e:
        print(name, "->", type(e).__name__, e)

for arg in (io.StringIO("RIFF"), 5):
    try:
        audiocore.WaveFile(arg)
    except TypeError as e:
        print(e)

for size in (4, 8, 1024, 1025):
    try:
        audiocore.WaveFile(wave(fmt()), bytearray(size))
        print(size, "ok")
    except ValueError as e:
        print(size, e)
try:
    audiocore.WaveFile(wave(fmt()), b"12345678")
except TypeError as e:
    print("read-only buffer:", e)

w = audiocore.WaveFile(wave(fmt()))
w.sample_rate = 16000
print(w.sample_rate)
w.deinit()
try:
    w.channel_count
except ValueError as e:
    print(e)
try:
    audiocore.WaveFile("missing.wav")
except OSError as e:
    print("missing file", e.errno)
