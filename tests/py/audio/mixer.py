# Mixer and MixerVoice: argument checks, format matching, voices and their block-input properties.
import array
import audiocore
import audiomixer

bad = [
    ("voice_count 0", dict(voice_count=0)),
    ("voice_count 256", dict(voice_count=256)),
    ("channel_count 3", dict(channel_count=3)),
    ("sample_rate 0", dict(sample_rate=0)),
    ("bits 12", dict(bits_per_sample=12)),
    ("buffer_size 4", dict(buffer_size=4)),
]
for name, kw in bad:
    try:
        audiomixer.Mixer(**kw)
        print(name, "accepted")
    except ValueError as e:
        print(name, e)
try:
    audiomixer.Mixer(2)
except TypeError:
    print("arguments are keyword-only")

m = audiomixer.Mixer(voice_count=3, sample_rate=16000, channel_count=2, bits_per_sample=16)
print(m.sample_rate, m.channel_count, m.bits_per_sample, m.playing, len(m.voice))
print(type(m.voice[0]).__name__, m.voice is m.voice)

mono16 = audiocore.RawSample(array.array("h", [0] * 16), sample_rate=16000)
stereo16 = audiocore.RawSample(array.array("h", [0] * 16), sample_rate=16000, channel_count=2)
print(m.play(mono16) is m, m.playing, m.voice[0].playing)
m.play(stereo16, voice=1, loop=True)
print(m.voice[1].playing, m.voice[1].loop)
m.voice[1].end()
print("after end", m.voice[1].playing, m.voice[1].loop)
m.stop_voice(1)
m.voice[0].stop()
print("stopped", m.playing)

mismatches = [
    ("rate", audiocore.RawSample(array.array("h", [0] * 4), sample_rate=8000)),
    ("width", audiocore.RawSample(array.array("b", [0] * 4), sample_rate=16000)),
    ("signedness", audiocore.RawSample(array.array("H", [0] * 4), sample_rate=16000)),
]
for name, s in mismatches:
    try:
        m.play(s)
    except ValueError as e:
        print(name, e)
mono_mixer = audiomixer.Mixer(channel_count=1, sample_rate=16000)
try:
    mono_mixer.play(stereo16)
except ValueError as e:
    print("stereo into mono:", e)
try:
    m.play(5)
except TypeError as e:
    print(e)

for voice in (3, -1, 255):
    try:
        m.play(mono16, voice=voice)
    except ValueError as e:
        print(voice, e)
try:
    m.stop_voice(7)
except ValueError as e:
    print(e)

v = m.voice[2]
print(v.level, v.panning)
v.level = 2
v.panning = None
print(v.level, v.panning)
v.level = True
print(v.level)
for prop in ("level", "panning"):
    try:
        setattr(v, prop, "x")
    except TypeError as e:
        print(e)
print(v.level)
v.loop = 1
print(v.loop)

with audiomixer.Mixer() as gone:
    pass
for use in (lambda: gone.playing, lambda: gone.voice, lambda: gone.play(mono16)):
    try:
        use()
    except ValueError as e:
        print(e)
