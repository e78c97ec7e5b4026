# synthio's objects from Python: constructors and their checks, properties, printed forms, and the
# note slots of a synthesizer that nothing is playing.
import array
import synthio

print(synthio.midi_to_hz(69), synthio.midi_to_hz(81), synthio.midi_to_hz(57), synthio.voct_to_hz(7))
for bad in (12, -12):
    try:
        synthio.voct_to_hz(bad)
    except ValueError as e:
        print(e)
try:
    synthio.midi_to_hz("a")
except TypeError as e:
    print(e)
print(synthio.waveform_max_length, synthio.Synthesizer().max_polyphony)

env = synthio.Envelope(attack_time=0.5, release_time=1)
print(env)
print(env.attack_time, env.release_time, env[4], len(env), tuple(env) == tuple(env))
for kw in (dict(attack_time=-1), dict(sustain_level=1.5), dict(attack_level=-0.1)):
    try:
        synthio.Envelope(**kw)
    except ValueError as e:
        print(e)

tables = [
    ("1 sample", array.array("h", [0])),
    ("16385 samples", array.array("h", [0]) * 16385),
    ("type B", array.array("B", [0, 0])),
    ("not a buffer", 5),
]
for name, t in tables:
    try:
        synthio.Synthesizer(waveform=t)
        print(name, "accepted")
    except (ValueError, TypeError) as e:
        print(name, type(e).__name__, e)
for kw in (dict(channel_count=3), dict(sample_rate=0), dict(envelope=5)):
    try:
        synthio.Synthesizer(**kw)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)

n = synthio.Note(440, panning=-0.5, waveform=array.array("h", [0, 100, 0, -100]))
print(n.frequency, n.panning, n.amplitude, n.bend, len(n.waveform))
for prop, value in (("frequency", 40000), ("frequency", -1), ("ring_frequency", 32768)):
    try:
        setattr(n, prop, value)
    except ValueError as e:
        print(e)
for prop, value in (("envelope", 3), ("filter", "lp"), ("bend", "up")):
    try:
        setattr(n, prop, value)
    except TypeError as e:
        print(e)
n.filter = synthio.Biquad(synthio.FilterMode.HIGH_PASS, 300, Q=2)
print(n.filter)

s = synthio.Synthesizer(sample_rate=11025)
notes = [synthio.Note(100 + k) for k in range(12)]
s.press(notes)
print(len(s.pressed), s.note_info(notes[0]))
s.press(60)
print(60 in s.pressed, len(s.pressed))
s.release(notes[3])
print(s.note_info(notes[3])[0], len(s.pressed))
s.press(61)
print("the releasing note gave its slot:", s.note_info(notes[3]), 61 in s.pressed)
s.press(notes[0])
print(s.pressed.count(notes[0]), s.note_info(notes[0])[0])
for bad in (128, -1, 3.5):
    try:
        s.press(bad)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
s.release_all()
print(s.pressed, s.note_info(notes[1])[0])
s.release_all_then_press((70, 71))
print(s.pressed)
lfo = synthio.LFO(phase_offset=0.25)
print(lfo.value, lfo.phase)
s.change(release=70, press=[72], retrigger=lfo)
print(s.pressed)
try:
    s.change(retrigger=[5])
except TypeError as e:
    print(e)
print(s.blocks, type(s.blocks).__name__)
s.envelope = synthio.Envelope()
print(s.envelope)
try:
    s.envelope = 1
except TypeError as e:
    print(e)

print(synthio.LFO(waveform=array.array("h", [0, 1000, 2000, 3000]), phase_offset=0.5, scale=2, offset=1).value)
l = synthio.LFO(rate=None, once=1)
print(l.rate, l.once, l.interpolate)
try:
    l.rate = "x"
except TypeError as e:
    print(e)
l.retrigger()
print(l.phase)

m = synthio.MathOperation.SUM(1, 2, 3)
print(type(m).__name__, m.value, m)
m2 = synthio.Math(synthio.MathOperation.MAX, m, 5)
print(m2.a is m, m2.b, m2.c)
try:
    synthio.Math(3, 1)
except TypeError as e:
    print(e)
m.operation = synthio.MathOperation.ABS
print(m.operation)

b = synthio.Biquad(synthio.FilterMode.PEAKING_EQ, 1000, A=2)
print(b.mode, b.frequency, b.Q, b.A)
print(synthio.Biquad(synthio.FilterMode.NOTCH, 50).A)
try:
    synthio.Biquad(0, 100)
except TypeError as e:
    print(e)

t = synthio.MidiTrack(b"\x00\x90\x40\x40\x60\x80\x40\x00", 480, sample_rate=22050)
print(t.tempo, t.error_location, t.sample_rate, t.channel_count, t.bits_per_sample)
for bad in (0, -5):
    try:
        t.tempo = bad
    except ValueError as e:
        print(e)
try:
    synthio.MidiTrack(b"", 0)
except ValueError as e:
    print(e)
t.deinit()
try:
    t.tempo
except ValueError as e:
    print(e)
