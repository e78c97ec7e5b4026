# The effects' constructors, their common checks, block-input properties, taps and filter lists.
import array
import audiocore
import audiodelays
import audiofilters
import audiofreeverb
import synthio

makers = [
    ("Echo", audiodelays.Echo),
    ("Chorus", audiodelays.Chorus),
    ("PitchShift", audiodelays.PitchShift),
    ("MultiTapDelay", audiodelays.MultiTapDelay),
    ("Filter", audiofilters.Filter),
    ("Distortion", audiofilters.Distortion),
    ("Phaser", audiofilters.Phaser),
    ("Freeverb", audiofreeverb.Freeverb),
]
common_bad = [
    dict(channel_count=3),
    dict(sample_rate=0),
    dict(bits_per_sample=12),
    dict(buffer_size=2),
    dict(buffer_size=511, channel_count=2),
]
for name, make in makers:
    fx = make()
    print(name, fx.sample_rate, fx.channel_count, fx.bits_per_sample, fx.playing)
    for kw in common_bad:
        try:
            make(**kw)
            print("  accepted", kw)
        except ValueError as e:
            print(" ", e)

for name, make in (("Echo", audiodelays.Echo), ("Chorus", audiodelays.Chorus), ("MultiTapDelay", audiodelays.MultiTapDelay)):
    for ms in (0, 4001):
        try:
            make(max_delay_ms=ms)
        except ValueError as e:
            print(name, e)

for kw in (dict(samples_signed=False), dict(bits_per_sample=8)):
    try:
        audiofreeverb.Freeverb(**kw)
    except ValueError as e:
        print(e)
for kw in (dict(window=2, channel_count=2), dict(window=1024, overlap=1024), dict(window=-4)):
    try:
        audiodelays.PitchShift(**kw)
    except ValueError as e:
        print("PitchShift", e)

e = audiodelays.Echo(delay_ms=100, decay=0.5, mix=0.5)
print(e.delay_ms, e.decay, e.mix, e.freq_shift)
lfo = synthio.LFO(rate=2)
e.delay_ms = lfo
print(e.delay_ms is lfo)
e.mix = None
print(e.mix)
try:
    e.decay = "a lot"
except TypeError as err:
    print(err)
e.freq_shift = False
print(e.freq_shift)

s16 = audiocore.RawSample(array.array("h", [0] * 8), sample_rate=8000)
print(e.play(s16) is e, e.playing)
e.stop()
print(e.playing)
for bad in (audiocore.RawSample(array.array("h", [0] * 8), sample_rate=8000, channel_count=2),
            audiocore.RawSample(array.array("h", [0] * 8), sample_rate=16000)):
    try:
        e.play(bad)
    except ValueError as err:
        print(err)

d = audiofilters.Distortion(mode=audiofilters.DistortionMode.LOFI, drive=1)
print(d.mode, d.soft_clip, d.drive)
print(audiofilters.DistortionMode.CLIP, audiofilters.DistortionMode.WAVESHAPE)
try:
    audiofilters.Distortion(mode=1)
except TypeError as err:
    print(err)
d.mode = audiofilters.DistortionMode.OVERDRIVE
print(d.mode)

p = audiofilters.Phaser(stages=0, feedback=None)
print(p.stages, p.feedback)
p.stages = 12
print(p.stages)

f = audiofilters.Filter()
print(f.filter)
lp = synthio.Biquad(synthio.FilterMode.LOW_PASS, 500)
hp = synthio.Biquad(synthio.FilterMode.HIGH_PASS, 100)
f.filter = lp
print(f.filter is lp)
f.filter = [lp, hp]
print(len(f.filter))
for bad in (5, [lp, 5]):
    try:
        f.filter = bad
    except TypeError as err:
        print(err)

m = audiodelays.MultiTapDelay(taps=[0.5, (0.25, 0.5)])
print(m.taps, m.delay_ms)
m.delay_ms = 100
print(m.delay_ms)
for bad in ([], [(0.5, 2)], [(0.5,)], [1.5], 5, ["x"]):
    try:
        m.taps = bad
        print("accepted", bad)
    except (TypeError, ValueError) as err:
        print(type(err).__name__, err)
print(m.taps)
m.taps = None
print(m.taps)

with audiofreeverb.Freeverb() as r:
    print(r.roomsize, r.damp, r.mix)
try:
    r.roomsize
except ValueError as err:
    print(err)
