#!/usr/bin/env python3
"""Audio scenarios on the simulated board: each runs one program with `velmora run --sim-dir` in a
fresh directory, then reads what the I2S sink wrote (sim/i2s<N>.wav, sim/kernel.log).

usage: audio_scenarios.py VELMORA SCENARIO

Captures are compared bit for bit with a model of the arithmetic written here with numpy, where
the arithmetic is fixed; measured (pitch, spacing, decay) where only the behaviour is.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_session  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools"))
import velmora_sim  # noqa: E402

# Programs wait for their sound to be played out: a mixer never ends, so after its voices end the
# program plays silence on voice 0 long enough to push the queued blocks through, then waits again.
PRELUDE = """
import array
import audiocore
import audiodelays
import audiofilters
import audiofreeverb
import audiomixer
import board
import synthio
import time

def impulse(rate, n, value=20000):
    return audiocore.RawSample(array.array("h", [value] + [0] * (n - 1)), sample_rate=rate)

def square(rate, hz, n, amp=12000):
    period = rate // hz
    return audiocore.RawSample(array.array("h", [amp if (i % period) < period // 2 else -amp for i in range(n)]),
                               sample_rate=rate)

def finish(out, mixer=None, seconds=2.0):
    # An output stays playing after its sample ends, until stop(): a sample played straight on it
    # is given time to play out (it is much shorter than that); through a mixer the mixer tells.
    if mixer is not None:
        while mixer.playing:
            pass
        n = (mixer.sample_rate // 4) * mixer.channel_count
        if mixer.bits_per_sample == 8:
            data = bytearray([0x80] * n)
        else:
            data = array.array("h", [0] * n)
        quiet = audiocore.RawSample(data, sample_rate=mixer.sample_rate, channel_count=mixer.channel_count)
        mixer.play(quiet)
        while mixer.playing:
            pass
        out.stop()
    else:
        time.sleep(seconds)
        out.stop()
"""


class Run:
    def __init__(self, velmora, workdir):
        self.velmora = velmora
        self.dir = workdir
        self.sim = os.path.join(workdir, "sim")

    def program(self, text, timeout=60):
        path = os.path.join(self.dir, "code.py")
        with open(path, "w") as f:
            f.write(PRELUDE + text)
        p = subprocess.run([self.velmora, "run", "--sim-dir", self.sim, path], cwd=self.dir,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        out = p.stdout.decode("utf-8", "replace")
        if p.returncode != 0:
            raise AssertionError(f"program exited {p.returncode}:\n{out}")
        return out

    def file(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def capture(self, n=0):
        """(params, frames as an array of shape (frames, channels))"""
        with wave.open(os.path.join(self.sim, f"i2s{n}.wav")) as w:
            p = w.getparams()
            raw = w.readframes(p.nframes)
        dtype = "<i2" if p.sampwidth == 2 else "u1"
        return p, np.frombuffer(raw, dtype=dtype).reshape(-1, p.nchannels).astype(np.int32)

    def log(self):
        with open(os.path.join(self.sim, "kernel.log")) as f:
            return f.read()


def wav_bytes(samples, rate, channels, bits, extra_chunks=b""):
    data = bytes(samples)
    body = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    riff = b"WAVE" + b"fmt " + struct.pack("<I", 16) + body + extra_chunks + b"data" + struct.pack("<I", len(data))
    riff += data + (b"\0" if len(data) & 1 else b"")
    return b"RIFF" + struct.pack("<I", len(riff)) + riff


def s16(values):
    return np.asarray(values, dtype="<i2").tobytes()


def first_sound(frames):
    nz = np.nonzero(np.any(frames != 0, axis=1))[0]
    assert len(nz), "the capture is silent"
    return int(nz[0])


def expect_equal(got, want, what):
    got = np.asarray(got)
    want = np.asarray(want)
    if got.shape != want.shape or not np.array_equal(got, want):
        bad = np.nonzero(got.ravel()[: want.size] != want.ravel()[: got.size])[0] if got.size and want.size else []
        where = int(bad[0]) if len(bad) else -1
        raise AssertionError(f"{what}: shapes {got.shape}/{want.shape}, first difference at {where}: "
                             f"{got.ravel()[where:where + 6]} vs {want.ravel()[where:where + 6]}")


# ---- The mixer's arithmetic, as a model ---------------------------------------------------------

def gains_of(level, panning, stereo=True):
    q = int(np.float32(level) * np.float32(32768))
    limit = np.float32(32767) / np.float32(32768)
    p = int(np.round(np.clip(np.float32(panning), -limit, limit) * np.float32(32768)))
    left = right = q
    if stereo:
        if p >= 0:
            left = (q * (32767 - p)) >> 15
        else:
            right = (q * (32767 + p)) >> 15
    return np.float32(left) / np.float32(32767), np.float32(right) / np.float32(32767)


def scale(s, gain):
    v = (np.asarray(s, dtype=np.float32) * np.float32(gain)).astype(np.float64)
    return np.clip(np.trunc(v), -32768, 32767).astype(np.int32)


# ---- Scenarios ------------------------------------------------------------------------------------

def rawsample_formats(run):
    # Each element type plays through the output as signed samples of the stream: unsigned
    # samples are moved by half the range, and a mono sample fills both slots of each frame.
    cases = [
        ("b", [-128, -1, 0, 1, 127, 64], 8, lambda v: np.asarray(v) + 128),
        ("B", [0, 1, 127, 128, 255, 200], 8, lambda v: np.asarray(v)),
        ("h", [-32768, -1, 1, 32767, 1000, -1000], 16, lambda v: np.asarray(v)),
        ("H", [0, 1, 32767, 32768, 65535, 40000], 16, lambda v: np.asarray(v) - 32768),
    ]
    for code, values, bits, to_wav in cases:
        run.program(f"""
out = board.SAI0()
s = audiocore.RawSample(array.array({code!r}, {values!r} * 50), sample_rate=8000)
out.play(s)
finish(out)
""")
        p, frames = run.capture()
        assert (p.nchannels, p.sampwidth, p.framerate) == (2, bits // 8, 8000), p
        want = np.tile(to_wav(values), 50)
        expect_equal(frames[: len(want), 0], want, f"{code} left")
        expect_equal(frames[: len(want), 1], want, f"{code} right")
        assert len(frames) == len(want), f"{code}: {len(frames)} frames for {len(want)}"


def wave_through_mixer(run):
    # A 16-bit mono file of 1000 data bytes through a stereo mixer at level 0.5, panned left by half.
    src = ((np.arange(500) * 37) % 2000 - 1000) * 20 + 7
    run.file("tone.wav", wav_bytes(s16(src), 8000, 1, 16))
    run.program("""
out = board.SAI0()
m = audiomixer.Mixer(voice_count=2, sample_rate=8000, channel_count=2, buffer_size=512)
out.play(m)
m.voice[0].level = 0.5
m.voice[0].panning = -0.5
m.play(audiocore.WaveFile("tone.wav"))
finish(out, m)
""")
    p, frames = run.capture()
    start = first_sound(frames)
    gl, gr = gains_of(0.5, -0.5)
    expect_equal(frames[start:start + 500, 0], scale(src, gl), "left lane")
    expect_equal(frames[start:start + 500, 1], scale(src, gr), "right lane")
    assert not frames[start + 500:].any(), "sound after the end of the file"


def mixer_gains(run):
    run.program("""
out = board.SAI0()
m = audiomixer.Mixer(voice_count=3, sample_rate=8000, channel_count=2, buffer_size=1024)
out.play(m)
full = audiocore.RawSample(array.array("h", [32767] * 200 + [-32768] * 200), sample_rate=8000)
m.play(full)
finish(out, m)
""")
    _, frames = run.capture()
    start = first_sound(frames)
    # Full scale at level 1: 32767 on both sides (the right gain is 32768/32767, clamped).
    expect_equal(frames[start:start + 200], np.full((200, 2), 32767), "full scale")
    expect_equal(frames[start + 200:start + 400], np.full((200, 2), -32768), "negative full scale")

    run.program("""
out = board.SAI0()
m = audiomixer.Mixer(voice_count=3, sample_rate=8000, channel_count=2, buffer_size=1024)
out.play(m)
a = audiocore.RawSample(array.array("h", [20000] * 300), sample_rate=8000)
b = audiocore.RawSample(array.array("h", [20000] * 300), sample_rate=8000)
c = audiocore.RawSample(array.array("h", [-30000, 12345] * 150), sample_rate=8000, channel_count=2)
m.voice[1].panning = 1.0
m.voice[2].level = 0.25
m.play(a, voice=0)
m.play(b, voice=1)
m.play(c, voice=2)
finish(out, m)
""")
    _, frames = run.capture()
    start = first_sound(frames)
    part = frames[start:start + 150]
    # Voice 0 at full level on both sides, voice 1 panned hard right, voice 2 a quarter of a stereo pair.
    g0 = gains_of(1.0, 0.0)
    g1 = gains_of(1.0, 1.0)
    g2 = gains_of(0.25, 0.0)
    left = np.clip(scale([20000], g0[0]) + scale([20000], g1[0]), -32768, 32767)
    left = np.clip(left + scale([-30000], g2[0]), -32768, 32767)
    right = np.clip(scale([20000], g0[1]) + scale([20000], g1[1]), -32768, 32767)
    right = np.clip(right + scale([12345], g2[1]), -32768, 32767)
    assert g1[0] == 0, "panning 1.0 silences the left side"
    expect_equal(part[:, 0], np.full(150, int(left[0])), "left sum")
    expect_equal(part[:, 1], np.full(150, int(right[0])), "right sum (saturated, then added)")


def mixer_loops_tiny(run):
    # Looping samples of one frame and of nothing but a byte never make the audio thread spin, and
    # stop() returns; a one-sample loop repeats seamlessly across buffers.
    out = run.program("""
out = board.SAI0()
m = audiomixer.Mixer(voice_count=2, sample_rate=8000, channel_count=1, buffer_size=64)
out.play(m)
m.play(audiocore.RawSample(array.array("h", [1234]), sample_rate=8000), loop=True)
m.play(audiocore.RawSample(array.array("h", [10, -10, 20]), sample_rate=8000), voice=1, loop=True)
time.sleep(0.3)
m.voice[1].end()
out.stop()
out.play(audiocore.RawSample(array.array("h", [5]), sample_rate=8000), loop=True)
time.sleep(0.2)
out.stop()
print("stopped")
""")
    assert "stopped" in out, out
    _, frames = run.capture()
    start = first_sound(frames)
    mixed = frames[start:, 0]
    want = 1234 + np.tile([10, -10, 20], len(mixed) // 3 + 1)[: len(mixed)]
    ends = np.nonzero(mixed == 5)[0]
    body = mixed[: ends[0]] if len(ends) else mixed
    body = body[: len(body) - len(body) % 3]
    # Voice 1 may end in the last mixed buffer; compare the whole buffers before it.
    n = max(0, len(body) - 64)
    expect_equal(body[:n], want[:n], "two looping voices")
    assert len(ends) > 0 and np.all(frames[start + ends[0]:start + ends[-1] + 1, 0] == 5), "one-sample loop"


def wave_stereo_odd_tail(run):
    # An 8-bit stereo file whose data is 1001 bytes (a pad byte follows in the file), after an odd
    # chunk with its pad byte: the dangling byte plays as a left sample beside silence (the tail is
    # padded with 0x80 to whole 32-bit words), and silence follows.
    rng = np.random.default_rng(7)
    data = rng.integers(1, 255, 1001).astype(np.uint8)
    junk = b"junk" + struct.pack("<I", 3) + b"abc\0"
    run.file("noise.wav", wav_bytes(data.tobytes(), 11025, 2, 8, junk))
    run.program("""
out = board.SAI0()
out.play(audiocore.WaveFile("noise.wav", bytearray(300)))
finish(out)
""")
    p, frames = run.capture()
    assert (p.nchannels, p.sampwidth, p.framerate) == (2, 1, 11025), p
    want = np.append(data, [128]).reshape(-1, 2).astype(np.int32)
    expect_equal(frames[:501], want, "stereo frames")
    assert np.all(frames[501:] == 128), "silence after the file"


def i2s_states(run):
    run.program("""
out = board.SAI0()
out.play(audiocore.RawSample(array.array("h", [100] * 2000), sample_rate=16000), loop=True)
out.pause()
print(out.playing, out.paused)
out.resume()
time.sleep(0.2)
out.stop()
out.play(audiocore.RawSample(array.array("h", [100] * 800), sample_rate=16000))
finish(out)
print(out.playing)
""")
    log = run.log()
    for line in ("i2s0: NOT_READY -> READY", "i2s0: READY -> RUNNING", "i2s0: RUNNING -> STOPPING",
                 "i2s0: STOPPING -> READY", "i2s0: dropped;", "sai0: audio thread stack high-water"):
        assert line in log, f"{line!r} missing from the kernel log:\n{log}"
    # A thread stopped before it filled anything may show no measurable use; the one that
    # played its sample to the end did work.
    used = [int(line.split("high-water ")[1].split()[0]) for line in log.splitlines() if "high-water" in line]
    assert len(used) == 2 and 0 < used[-1] <= 2048 and used[0] <= 2048, used
    assert "blocks filled" in log, log
    p, frames = run.capture()
    assert p.framerate == 16000 and frames.shape[1] == 2


def two_outputs(run):
    # Both controllers at once, each into its own file, at their own rates.
    run.program("""
a = board.SAI0()
b = board.SAI1()
a.play(audiocore.RawSample(array.array("h", [300] * 1600), sample_rate=16000))
b.play(audiocore.RawSample(array.array("h", [-300, 300] * 400), sample_rate=8000, channel_count=2))
finish(a)
finish(b)
""")
    p0, f0 = run.capture(0)
    p1, f1 = run.capture(1)
    assert p0.framerate == 16000 and p1.framerate == 8000, (p0, p1)
    expect_equal(f0[:1600], np.full((1600, 2), 300), "SAI0")
    expect_equal(f1[:400], np.tile([-300, 300], (400, 1)), "SAI1")


def square_levels(frames):
    """Per 256-frame buffer: (max, min) of the left lane."""
    n = len(frames) // 256
    part = frames[: n * 256, 0].reshape(n, 256)
    return part.max(axis=1), part.min(axis=1)


def sat16_shift16(v):
    v = np.asarray(v, dtype=np.int64)
    v = np.where(v < 0, v + 65535, v) >> 16
    return np.clip(v, -32768, 32767)


def synth_pitch(run):
    # MIDI note 69 on the default square wave, and a Note at 1000 Hz panned right on a stereo
    # synthesizer: the spectrum peaks at the note's frequency.
    run.program("""
out = board.SAI0()
s = synthio.Synthesizer(sample_rate=11025)
s.press(69)
out.play(s)
time.sleep(1.2)
out.stop()
print(synthio.midi_to_hz(69), synthio.midi_to_hz(57), synthio.voct_to_hz(7))
""")
    _, frames = run.capture()
    f = frames[:8192, 0].astype(float)
    assert len(f) == 8192, len(f)
    spectrum = np.abs(np.fft.rfft(f * np.hanning(len(f))))
    peak = np.fft.rfftfreq(len(f), 1 / 11025)[np.argmax(spectrum)]
    assert abs(peak - 440) < 2, peak
    # The phase advances by 5231 (16.16) per frame over a two-sample table: the sign changes
    # where the accumulated phase crosses each half.
    phase = (np.arange(1, 257, dtype=np.int64) * 5231) % (2 << 16)
    want = np.where(phase >> 16 == 0, -16383, 16383)
    expect_equal(frames[:256, 0], want, "first buffer of the square wave")

    run.program("""
out = board.SAI0()
s = synthio.Synthesizer(sample_rate=16000, channel_count=2)
n = synthio.Note(1000, panning=1.0, waveform=array.array("h", [0, 23170, 32767, 23170, 0, -23170, -32767, -23170]))
s.press(n)
out.play(s)
time.sleep(0.6)
out.stop()
""")
    _, frames = run.capture()
    assert not frames[:4096, 0].any(), "panned right: the left side is silent"
    f = frames[:8192, 1].astype(float)
    spectrum = np.abs(np.fft.rfft(f * np.hanning(len(f))))
    peak = np.fft.rfftfreq(len(f), 1 / 16000)[np.argmax(spectrum)]
    assert abs(peak - 1000) < 3, peak


def synth_envelope(run):
    # attack 0.5 s at 10000 Hz to full level: 1677 per 256-frame step, the first step taken at the
    # press; the release of 0.2 s from the sustain level falls by its own step per buffer.
    run.program("""
out = board.SAI0()
env = synthio.Envelope(attack_time=0.5, decay_time=0.0, release_time=0.2, attack_level=1.0, sustain_level=0.5)
s = synthio.Synthesizer(sample_rate=10000, envelope=env)
s.press(40)
out.play(s)
time.sleep(0.8)
s.release(40)
time.sleep(0.4)
out.stop()
print(s.note_info(40))
""")
    _, frames = run.capture()
    hi, lo = square_levels(frames)
    levels = np.minimum(1677 * np.arange(1, 20), 32767)
    expect_equal(hi[:19], sat16_shift16(levels * 32767), "attack, positive half")
    expect_equal(lo[:19], sat16_shift16(levels * -32768), "attack, negative half")
    # At full level the decay of time 0 drops to the sustain level (16383) in one step.
    sustain = int(np.float32(np.float32(0.5) * np.float32(32767.0)) * np.float32(1.0))
    k = int(np.nonzero(hi == sat16_shift16(sustain * 32767))[0][0])
    assert hi[k - 1] == sat16_shift16(32767 * 32767), "the peak precedes the sustain"
    release_step = sustain * 256 // 2000
    rel = np.nonzero(hi[k:] < sat16_shift16(sustain * 32767))[0]
    assert len(rel), "no release heard"
    r = k + int(rel[0])
    want = np.maximum(sustain - release_step * np.arange(1, 5), 0)
    expect_equal(hi[r:r + 4], sat16_shift16(want * 32767), "release steps")


def midi_track(run):
    # Note on at once, note off 16 ticks later at 640 ticks/s: 275 frames of sound at 11025 Hz, and
    # the track then ends (the release after the last event is not heard).
    out = run.program("""
out = board.SAI0()
t = synthio.MidiTrack(b"\\0\\x90\\x45\\x40\\x10\\x80\\x45\\x40", tempo=640)
print(t.error_location)
out.play(t)
time.sleep(2.0)
out.stop()
bad = [b"\\0\\x45", b"\\0\\x90\\x45", b"\\0\\xc0\\x85", b"\\0\\x90\\x45\\x85", b"\\0\\x90\\x85\\x10", b"\\x81"]
for data in bad:
    print(synthio.MidiTrack(data, tempo=100).error_location)
t.tempo = 320
print(t.tempo)
""")
    assert out.split() == ["None", "2", "2", "3", "4", "3", "1", "320"], out
    _, frames = run.capture()
    sounding = np.count_nonzero(frames[:, 0])
    assert sounding == 275, sounding


def midi_long_pause(run):
    # A pause of 70000 frames (longer than 16 bits count) between note on and note off.
    run.program("""
out = board.SAI0()
t = synthio.MidiTrack(b"\\0\\x90\\x45\\x40\\x07\\x80\\x45\\x40", tempo=1, sample_rate=10000)
out.play(t)
time.sleep(10.0)
out.stop()
""", timeout=100)
    _, frames = run.capture()
    sounding = np.count_nonzero(frames[:, 0])
    assert sounding == 70000, sounding


def echo_spacing(run):
    # An impulse through Echo(delay 100 ms, decay 0.5, mix 0.5) at 8000 Hz: the dry impulse, then
    # echoes every 800 samples at half the level each time, bit for bit; the echoes go on after the
    # sample has ended.
    out = run.program("""
out = board.SAI0()
e = audiodelays.Echo(max_delay_ms=200, delay_ms=100, decay=0.5, mix=0.5, freq_shift=False, sample_rate=8000)
out.play(e)
e.play(impulse(8000, 400))
time.sleep(0.7)
print(e.playing)
out.stop()
""")
    assert out.split() == ["False"], out
    _, frames = run.capture()
    left = frames[:, 0]
    nz = np.nonzero(left)[0]
    start = int(nz[0])
    assert list(nz[:5] - start) == [0, 800, 1600, 2400, 3200], nz[:6] - start
    assert list(left[nz[:5]]) == [20000, 20000, 10000, 5000, 2500], left[nz[:5]]


def effects_transparent(run):
    # With mix 0, Echo, Filter, Distortion and Phaser hand their input through unchanged.
    run.program("""
out = board.SAI0()
src = array.array("h", [(i * 7919) % 40000 - 20000 for i in range(2048)])
for fx in (audiodelays.Echo(mix=0, sample_rate=8000),
           audiofilters.Filter(filter=synthio.Biquad(synthio.FilterMode.LOW_PASS, 200), mix=0, sample_rate=8000),
           audiofilters.Distortion(drive=0.9, mix=0, sample_rate=8000),
           audiofilters.Phaser(mix=0.005, sample_rate=8000)):
    fx.play(audiocore.RawSample(src, sample_rate=8000))
    out.play(fx)
    time.sleep(0.45)
    out.stop()
""")
    _, frames = run.capture()
    src = (np.arange(2048) * 7919) % 40000 - 20000
    left = frames[:, 0]
    for k in range(4):
        hits = [i for i in range(len(left) - 2048 + 1) if left[i] == src[0] and np.array_equal(left[i:i + 2048], src)]
        assert hits, f"effect {k}: the input does not pass unchanged"
        left = left[hits[0] + 2048:]


def sine(rate, hz, periods, amp=12000):
    n = int(round(rate / hz * periods))
    return np.round(amp * np.sin(2 * np.pi * hz * np.arange(n) / rate)).astype(np.int16)


def filter_response(run):
    # A 4-pole low-pass at 500 Hz (one Biquad used twice) passes 200 Hz and cuts 4000 Hz; a single
    # high-pass at 2000 Hz does the opposite. Each tone is a whole number of periods, looped.
    for hz, periods in ((200, 10), (4000, 200)):
        run.file(f"sine{hz}.wav", wav_bytes(s16(sine(16000, hz, periods)), 16000, 1, 16))
    levels = []
    for chain in ("[lp, lp]", "hp"):
        for hz in (200, 4000):
            run.program(f"""
out = board.SAI0()
lp = synthio.Biquad(synthio.FilterMode.LOW_PASS, 500)
hp = synthio.Biquad(synthio.FilterMode.HIGH_PASS, 2000)
f = audiofilters.Filter(filter={chain}, mix=1.0, sample_rate=16000, buffer_size=1024)
f.play(audiocore.WaveFile("sine{hz}.wav"), loop=True)
out.play(f)
time.sleep(0.4)
out.stop()
""")
            _, frames = run.capture()
            left = frames[:, 0].astype(float)
            # Measured over the middle, away from the start and the cut end.
            n = len(left)
            levels.append(np.sqrt(np.mean(left[n // 3:2 * n // 3] ** 2)))
    lp_pass, lp_stop, hp_low, hp_high = levels
    assert lp_pass > 6000 and lp_stop < lp_pass / 100, levels
    assert hp_high > 6000 and hp_low < hp_high / 30, levels


def reverb_tail(run):
    # Freeverb keeps ringing after a short burst ends and the tail decays; a full-scale burst does
    # not overflow into a stuck or wrapped value.
    run.program("""
out = board.SAI0()
r = audiofreeverb.Freeverb(roomsize=0.5, damp=0.5, mix=0.5, sample_rate=16000, buffer_size=1024)
r.play(square(16000, 400, 1600, amp=32767))
out.play(r)
time.sleep(2.5)
out.stop()
""")
    _, frames = run.capture()
    left = frames[:, 0].astype(float)
    burst_end = first_sound(frames) + 1600
    seg = lambda a, b: np.sqrt(np.mean(left[burst_end + a:burst_end + b] ** 2))
    early, late = seg(1000, 5000), seg(24000, 28000)
    assert len(left) > burst_end + 28000, len(left)
    assert early > 300, early
    assert late < early / 4, (early, late)
    assert not np.all(left[burst_end + 1000:burst_end + 1100] == left[burst_end + 1000]), "stuck"


def pitch_and_chorus(run):
    # PitchShift by 12 semitones doubles a tone's frequency; Chorus with delay_ms beyond its
    # maximum and many voices stays within its line and keeps the tone.
    run.program("""
out = board.SAI0()
p = audiodelays.PitchShift(semitones=12, mix=1.0, window=2048, overlap=256, sample_rate=16000, buffer_size=1024)
p.play(square(16000, 250, 16000), loop=True)
out.play(p)
time.sleep(0.6)
out.stop()
c = audiodelays.Chorus(max_delay_ms=20, delay_ms=500, voices=30, mix=0.5, sample_rate=16000, buffer_size=1024)
c.play(square(16000, 250, 16000), loop=True)
out.play(c)
time.sleep(0.4)
out.stop()
""")
    _, frames = run.capture()
    left = frames[:, 0].astype(float)
    part = left[2048:2048 + 4096]
    spectrum = np.abs(np.fft.rfft(part * np.hanning(len(part))))
    peak = np.fft.rfftfreq(len(part), 1 / 16000)[np.argmax(spectrum)]
    assert abs(peak - 500) < 10, peak
    tail = left[-4096:]
    spectrum = np.abs(np.fft.rfft(tail * np.hanning(len(tail))))
    peak = np.fft.rfftfreq(len(tail), 1 / 16000)[np.argmax(spectrum)]
    assert abs(peak - 250) < 10, peak


def blocks_tick(run):
    # Blocks in a synthesizer's list advance once per rendered buffer; Math results; an LFO
    # modulating a mixer voice's level.
    out = run.program("""
out = board.SAI0()
s = synthio.Synthesizer(sample_rate=8000)
ops = synthio.MathOperation
maths = [ops.SUM(1, 2, 3), ops.MUL_DIV(2, 3, 0), ops.MID(1, 3, 2), ops.MIN(3, 1, 2), ops.MAX(1, 3, 2),
         ops.ABS(-4), ops.CONSTRAINED_LERP(0, 10, 2), ops.DIV_ADD(1, 0, 5), ops.ADD_DIV(1, 2, 4)]
once = synthio.LFO(rate=100, once=True)
back = synthio.LFO(rate=-100, once=True)
hold = synthio.LFO(rate=0, phase_offset=0.25)
chain = ops.SUM(ops.SUM(ops.SUM(1, 1), 1), 1)  # c is 1 by default: 3, 5, 7
s.blocks.extend(maths + [once, back, hold, chain])
print([m.value for m in maths])
out.play(s)
time.sleep(0.3)
out.stop()
print([m.value for m in maths])
print(once.phase, back.phase, hold.value, chain.value)
""")
    lines = out.strip().splitlines()
    assert lines[0] == "[" + ", ".join(["0.0"] * 9) + "]", lines[0]
    assert lines[1] == "[6.0, 0.0, 2.0, 1.0, 3.0, 4.0, 10.0, 0.0, 0.75]", lines[1]
    once_phase, back_phase, hold_value, chain_value = (float(v) for v in lines[2].split())
    assert abs(once_phase - 32767 / 32768) < 1e-4 and back_phase == 0.0, lines[2]
    assert abs(hold_value - 32767 / 32768) < 1e-4 and chain_value == 7.0, lines[2]


def extremes(run):
    # The program in audio/extremes.py plays everything at its limits; it must end normally and
    # the outputs report no driver error.
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "audio", "extremes.py")) as f:
        program = f.read()
    out = run.program(program, timeout=110)
    assert out.strip().endswith("survived"), out
    log = run.log()
    assert "i2s_write failed" not in log, log


def mixer_8bit(run):
    # An 8-bit unsigned mono mixer: samples widened to 16 bits, scaled, narrowed to their high byte
    # at once; a second voice widens the stored byte again before adding.
    a = (np.arange(300) * 37) % 256
    b = (np.arange(300) * 91 + 7) % 256
    run.program(f"""
out = board.SAI0()
m = audiomixer.Mixer(voice_count=2, sample_rate=8000, channel_count=1, bits_per_sample=8, samples_signed=False,
                     buffer_size=256)
out.play(m)
m.voice[0].level = 0.75
m.voice[1].level = 0.5
m.play(audiocore.RawSample(bytearray({a.tolist()!r}), sample_rate=8000), voice=0)
m.play(audiocore.RawSample(bytearray({b.tolist()!r}), sample_rate=8000), voice=1)
finish(out, m)
""")
    p, frames = run.capture()
    assert p.sampwidth == 1, p
    left = frames[:, 0]
    ga = gains_of(0.75, 0.0, stereo=False)[0]
    gb = gains_of(0.5, 0.0, stereo=False)[0]
    va = scale(((a ^ 0x80).astype(np.int8).astype(np.int32)) * 256, ga)
    vb = scale(((b ^ 0x80).astype(np.int8).astype(np.int32)) * 256, gb)
    stored = va >> 8
    mixed = np.clip(stored * 256 + vb, -32768, 32767) >> 8
    want = (mixed & 0xFF) ^ 0x80
    start = int(np.nonzero(left != 128)[0][0])
    expect_equal(left[start:start + 300], want, "8-bit mix")


def wav_from_drive(run):
    # On the booted board: a WAV file on the FAT drive plays through a mixer while the program
    # writes, reads and lists files on the same drive. The audio thread's reads go through the
    # interpreter's thread, so the sound arrives whole and the drive stays consistent.
    src = (((np.arange(24000) * 53) % 4000) - 2000) * 12 + 5
    image = board_session.fresh_image(run.velmora, run.dir)
    board_session.mcopy(image, b"import storage\nstorage.remount('/', readonly=False)\n", "/boot.py")
    board_session.mcopy(image, wav_bytes(s16(src), 16000, 1, 16), "/tone.wav")
    program = PRELUDE + """
import os
out = board.SAI0()
m = audiomixer.Mixer(voice_count=1, sample_rate=16000, channel_count=1, buffer_size=512)
out.play(m)
m.play(audiocore.WaveFile("/tone.wav"))
n = 0
block = "x" * 3000
while m.playing:
    name = "/lib/log%d.txt" % (n % 4)
    with open(name, "w") as f:
        f.write(block + str(n))
    with open(name) as f:
        ok = f.read().endswith(str(n))
    if not ok:
        print("read back wrong")
    os.listdir("/lib")
    n += 1
finish(out, m)
print("writes", n > 3)
"""
    board_session.mcopy(image, program.encode(), "/code.py")
    with board_session.Board(run.velmora, run.dir, image) as b:
        b.expect("code.py output:\r\n")
        out = b.expect(board_session.DONE, timeout=60)
    assert out == "writes True\r\n", out
    board_session.tool("fsck.fat", "-n", image)
    _, frames = run.capture()
    start = first_sound(frames)
    expect_equal(frames[start:start + len(src), 0], src, "the file's samples")


def control_i2s(run):
    # The control channel reads each controller's stream while a program plays: the state, the
    # frames played so far and the bytes in its WAV file grow; the idle controller is not ready.
    path = os.path.join(run.dir, "code.py")
    with open(path, "w") as f:
        f.write(PRELUDE + """
out = board.SAI0()
out.play(audiocore.RawSample(array.array("h", [100] * 800), sample_rate=8000), loop=True)
time.sleep(3)
out.stop()
""")
    proc = subprocess.Popen([run.velmora, "run", "--sim-dir", run.sim, path], cwd=run.dir,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        control = velmora_sim.Control(os.path.join(run.sim, "control.sock"))
        fields = lambda reply: dict(kv.split("=") for kv in reply.split()[1:])
        end = time.time() + 20
        while True:
            first = fields(control.command("i2s sai0"))
            if first["state"] == "RUNNING" and int(first["frames"]) > 0:
                break
            assert time.time() < end, first
            time.sleep(0.05)
        assert (first["rate"], first["channels"], first["bits"]) == ("8000", "2", "16"), first
        time.sleep(0.3)
        later = fields(control.command("i2s sai0"))
        assert int(later["frames"]) > int(first["frames"]), (first, later)
        assert int(later["wav_bytes"]) == int(later["frames"]) * 4, later
        assert fields(control.command("i2s sai1"))["state"] == "NOT_READY"
        assert control.command("i2s sai2").startswith("err "), "an unknown controller is refused"
        control.close()
    finally:
        out = proc.communicate(timeout=60)[0]
    assert proc.returncode == 0, out


SCENARIOS = {f.__name__: f for f in (rawsample_formats, wave_through_mixer, mixer_gains, mixer_loops_tiny,
                                      wave_stereo_odd_tail, i2s_states, two_outputs, synth_pitch,
                                      synth_envelope, midi_track, midi_long_pause, echo_spacing,
                                      effects_transparent, filter_response, reverb_tail, pitch_and_chorus,
                                      blocks_tick, extremes, mixer_8bit, wav_from_drive, control_i2s)}


def main():
    velmora, name = sys.argv[1], sys.argv[2]
    workdir = tempfile.mkdtemp(prefix="velmora-audio-")
    try:
        SCENARIOS[name](Run(os.path.abspath(velmora), workdir))
    except Exception:
        traceback.print_exc()
        print(f"(work directory kept: {workdir})")
        return 1
    shutil.rmtree(workdir)
    print(f"{name}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
