# MP3Decoder's interface on hand-made silent streams: the stream's format, what is refused and how,
# switching files, deinit and the context manager.
import io
import audiocore
import audiomp3


def frame(b1=0xFB, b2=0x90, mode=3, size=417):
    # A layer III frame with all-zero side information and main data: silence.
    return bytes([0xFF, b1, b2, mode << 6]) + bytes(size - 4)


mono44 = frame() * 3
stereo48 = frame(b2=0x94, mode=0, size=384) * 2
mpeg2 = frame(b1=0xF3, b2=0x80, size=208) * 2
tagged = b"ID3\x03\x00\x00\x00\x00\x00\x05tag!!" + mono44

for name, data in [("mono 44.1 kHz", mono44), ("stereo 48 kHz", stereo48), ("MPEG-2 22.05 kHz", mpeg2),
                   ("behind a tag", tagged)]:
    d = audiomp3.MP3Decoder(io.BytesIO(data))
    print(name, d.sample_rate, d.channel_count, d.bits_per_sample, d.samples_decoded)

for name, data in [("empty", b""), ("text", b"hello world" * 50), ("layer II", frame(b1=0xFD) * 2),
                   ("sync bytes only", b"\xff" * 2000)]:
    try:
        audiomp3.MP3Decoder(io.BytesIO(data))
    except ValueError as e:
        print(name, "ValueError", e)

for bad in [io.StringIO("x"), 42, None]:
    try:
        audiomp3.MP3Decoder(bad)
    except (TypeError, ValueError) as e:
        print(type(bad).__name__, type(e).__name__, e)
try:
    audiomp3.MP3Decoder("/no/such/file.mp3")
except OSError as e:
    print("missing file", type(e).__name__, e.errno)
try:
    audiomp3.MP3Decoder()
except TypeError as e:
    print("no file", type(e).__name__)

d = audiomp3.MP3Decoder(io.BytesIO(mono44))
f2 = io.BytesIO(stereo48)
d.file = f2
print("switched", d.file is f2, d.sample_rate, d.channel_count)
try:
    d.file = io.BytesIO(b"not an mp3" * 100)
except ValueError as e:
    print("switch refused", e, "- still on", d.file is f2, d.sample_rate, d.channel_count)
d.sample_rate = 12345
print("rate set", d.sample_rate)

with audiomp3.MP3Decoder(io.BytesIO(mono44)) as m:
    print("inside", m.channel_count)
for attr in ("sample_rate", "channel_count", "samples_decoded", "file"):
    try:
        getattr(m, attr)
    except ValueError as e:
        print(attr, "after deinit:", e)
m.deinit()
print("second deinit is harmless")
print(type(audiomp3.MP3Decoder).__name__, audiomp3.MP3Decoder.__name__)
