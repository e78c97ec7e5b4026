#!/usr/bin/env python3
"""MP3 scenarios on the simulated board: sox makes a WAV file, lame encodes it, a program plays the
MP3 through board.SAI0() with `velmora run --sim-dir`, and the I2S capture (sim/i2s0.wav) is
measured with numpy.

usage: mp3_scenarios.py VELMORA SCENARIO      (exit 77 when lame or sox is missing)

Tolerances: the decoded tone's strongest frequency within one FFT bin (2.7 Hz at 44.1 kHz) of the
source's; the signal-to-noise ratio against the source WAV, after the best gain and alignment, at
least 25 dB for tones (about 55 dB in the middle of a subband, near 28 dB close to a subband edge,
as the 700 Hz tone at 16 kHz is); against a reference decode by
`lame --decode` of a broadband signal with transients (short blocks, the bit reservoir), at least
25 dB (the synthesis filter bank here uses its own prototype window, so the two decoders differ by
about -30 dB on noise while agreeing on the coded spectrum).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import traceback
import wave

import numpy as np


class Run:
    def __init__(self, velmora, workdir):
        self.velmora = velmora
        self.dir = workdir
        self.sim = os.path.join(workdir, "sim")

    def path(self, name):
        return os.path.join(self.dir, name)

    def sox(self, name, rate, channels, *effects):
        subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", self.path(name), *effects],
                       check=True)

    def lame(self, wav, mp3, *opts):
        subprocess.run(["lame", "--quiet", *opts, self.path(wav), self.path(mp3)], check=True)

    def program(self, text, timeout=120):
        shutil.rmtree(self.sim, ignore_errors=True)
        with open(self.path("code.py"), "w") as f:
            f.write(text)
        p = subprocess.run([self.velmora, "run", "--sim-dir", self.sim, self.path("code.py")], cwd=self.dir,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        out = p.stdout.decode("utf-8", "replace")
        if p.returncode != 0:
            raise AssertionError(f"program exited {p.returncode}:\n{out}")
        return out

    def play(self, mp3):
        """Plays the file to its end; returns (program output, capture rate, capture frames)."""
        # An output keeps playing (silence) after its sample ends, so the file goes through a
        # mixer, which tells when it has ended; a quarter second of silence then pushes the queued
        # blocks out before the output stops.
        out = self.program(f"""
import array, audiocore, audiomixer, audiomp3, board
d = audiomp3.MP3Decoder({mp3!r})
print(d.sample_rate, d.channel_count, d.bits_per_sample)
out = board.SAI0()
m = audiomixer.Mixer(voice_count=1, sample_rate=d.sample_rate, channel_count=d.channel_count, buffer_size=4096)
out.play(m)
m.voice[0].play(d)
while m.playing:
    pass
print("decoded", d.samples_decoded)
n = d.sample_rate // 4 * d.channel_count
m.voice[0].play(audiocore.RawSample(array.array("h", [0] * n), sample_rate=d.sample_rate,
                                    channel_count=d.channel_count))
while m.playing:
    pass
out.stop()
""")
        rate, frames = read_wav(os.path.join(self.sim, "i2s0.wav"))
        return out, rate, frames


def read_wav(path):
    with wave.open(path) as w:
        raw = w.readframes(w.getnframes())
        return w.getframerate(), np.frombuffer(raw, dtype="<i2").reshape(-1, w.getnchannels()).astype(float)


def align(ref, got):
    """got's offset at which it best matches ref (cross-correlation), and the aligned stretch."""
    n = len(ref)
    size = 1 << int(np.ceil(np.log2(n + len(got))))
    xc = np.fft.irfft(np.fft.rfft(got, size) * np.conj(np.fft.rfft(ref, size)), size)
    lag = int(np.argmax(xc[: len(got)]))
    m = min(n, len(got) - lag)
    return lag, ref[:m], got[lag:lag + m]


def snr_db(ref, got):
    """SNR of got against ref after the least-squares gain, over the middle half."""
    q = len(ref) // 4
    a, b = ref[q:3 * q], got[q:3 * q]
    g = np.dot(a, b) / np.dot(b, b)
    return 10 * np.log10(np.sum(a ** 2) / np.sum((a - g * b) ** 2)), g


def peak_hz(x, rate):
    n = 1 << int(np.log2(len(x)))
    sp = np.abs(np.fft.rfft(x[:n] * np.hanning(n)))
    return np.argmax(sp) * rate / n, rate / n


def check_tone(name, src, got, rate, min_snr=25.0):
    lag, a, b = align(src, got)
    snr, gain = snr_db(a, b)
    f_src, bin_hz = peak_hz(a, rate)
    f_got, _ = peak_hz(b, rate)
    assert abs(f_src - f_got) <= bin_hz, f"{name}: tone at {f_got:.1f} Hz, source {f_src:.1f} Hz"
    assert snr >= min_snr, f"{name}: SNR {snr:.1f} dB below {min_snr} dB"
    assert 0.8 < gain < 1.25, f"{name}: level off by a factor {1 / gain:.3f}"
    return lag


def header_line(out):
    return out.splitlines()[0].split()


def tone_mono(run):
    run.sox("tone.wav", 44100, 1, "synth", "1.5", "sine", "1000", "vol", "0.5")
    run.lame("tone.wav", "tone.mp3", "-b", "128")
    out, rate, frames = run.play("tone.mp3")
    assert header_line(out) == ["44100", "1", "16"], out
    _, src = read_wav(run.path("tone.wav"))
    assert rate == 44100, rate
    assert np.array_equal(frames[:, 0], frames[:, 1]), "a mono file plays the same on both lanes"
    lag = check_tone("mono", src[:, 0], frames[:, 0], rate)
    # The whole source is there after the encoder's delay, and nothing plays after the last frame.
    assert len(frames) >= lag + len(src), (len(frames), lag, len(src))
    decoded = int(out.split("decoded")[1])
    assert decoded % 1152 == 0 and len(src) <= decoded <= len(src) + 3 * 1152, decoded


def stereo_channels(run):
    run.sox("st.wav", 44100, 2, "synth", "1.5", "sine", "440", "sine", "2500", "vol", "0.4")
    _, src = read_wav(run.path("st.wav"))
    for mode in ("j", "s"):  # joint stereo (mid/side coding) and plain stereo
        run.lame("st.wav", "st.mp3", "-b", "160", "-m", mode)
        out, rate, frames = run.play("st.mp3")
        assert header_line(out) == ["44100", "2", "16"], out
        for ch in (0, 1):
            check_tone(f"mode {mode} lane {ch}", src[:, ch], frames[:, ch], rate)
        # Each lane holds its own tone: the other lane's tone is far below it.
        n = 1 << 15
        for ch, own, other in ((0, 440, 2500), (1, 2500, 440)):
            sp = np.abs(np.fft.rfft(frames[4096:4096 + n, ch] * np.hanning(n)))
            level = lambda hz: sp[int(round(hz * n / rate)) - 3:int(round(hz * n / rate)) + 4].max()
            sep = 20 * np.log10(level(own) / level(other))
            assert sep > 40, f"mode {mode}: lane {ch} separation {sep:.1f} dB"


def half_rates(run):
    for rate, hz, kbps in ((22050, 1500, "64"), (16000, 700, "48"), (8000, 600, "32")):
        run.sox("h.wav", str(rate), 1, "synth", "2", "sine", str(hz), "vol", "0.5")
        run.lame("h.wav", "h.mp3", "-b", kbps)
        out, got_rate, frames = run.play("h.mp3")
        assert header_line(out) == [str(rate), "1", "16"], out
        assert got_rate == rate, (got_rate, rate)
        _, src = read_wav(run.path("h.wav"))
        check_tone(f"{rate} Hz", src[:, 0], frames[:, 0], rate)
        decoded = int(out.split("decoded")[1])
        assert decoded % 576 == 0 and decoded >= len(src), decoded


def against_reference(run):
    # Noise bursts against silence make the encoder switch to short blocks and use its reservoir.
    run.sox("n.wav", 44100, 2, "synth", "2", "pinknoise", "synth", "2", "square", "amod", "3", "100",
            "vol", "0.5")
    run.lame("n.wav", "n.mp3", "-b", "128")
    subprocess.run(["lame", "--quiet", "--decode", "-t", run.path("n.mp3"), run.path("ref.raw")], check=True)
    ref = np.fromfile(run.path("ref.raw"), dtype="<i2").astype(float).reshape(-1, 2)
    out, rate, frames = run.play("n.mp3")
    for ch in (0, 1):
        lag, a, b = align(ref[:, ch], frames[:, ch])
        snr, gain = snr_db(a, b)
        assert snr >= 25.0, f"lane {ch}: SNR against the reference decode {snr:.1f} dB"
        assert 0.95 < gain < 1.05, f"lane {ch}: level off by {gain:.3f}"


def mixer_loop(run):
    run.sox("t.wav", 22050, 1, "synth", "0.5", "sine", "880", "vol", "0.5")
    run.lame("t.wav", "t.mp3", "-b", "64")
    out = run.program("""
import audiomixer, audiomp3, audiocore, array, board, time
d = audiomp3.MP3Decoder("t.mp3")
out = board.SAI0()
m = audiomixer.Mixer(voice_count=1, sample_rate=22050, channel_count=1, buffer_size=2048)
out.play(m)
m.voice[0].play(d, loop=True)
t = time.monotonic()
while time.monotonic() - t < 1.6:
    pass
m.voice[0].stop()
quiet = audiocore.RawSample(array.array("h", [0] * 8192), sample_rate=22050)
m.voice[0].play(quiet)
while m.playing:
    pass
out.stop()
print("looped", d.samples_decoded > 0)
""")
    assert "looped True" in out, out
    rate, frames = read_wav(os.path.join(run.sim, "i2s0.wav"))
    x = frames[:, 0]
    loud = np.nonzero(np.abs(x) > 3000)[0]
    assert len(loud), "silent capture"
    span = (loud[-1] - loud[0]) / rate
    # A 0.5 s file looping for about 1.6 s: the tone lasts longer than two passes.
    assert span > 1.1, f"tone lasted {span:.2f} s"
    f, bin_hz = peak_hz(x[loud[0]:loud[0] + 16384], rate)
    assert abs(f - 880) <= 2 * bin_hz, f


SCENARIOS = {f.__name__: f for f in (tone_mono, stereo_channels, half_rates, against_reference, mixer_loop)}


def main():
    velmora, name = sys.argv[1], sys.argv[2]
    for tool in ("lame", "sox"):
        if shutil.which(tool) is None:
            print(f"{name}: skipped, {tool} is not installed")
            return 77
    workdir = tempfile.mkdtemp(prefix="velmora-mp3-")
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
