# Effects, a mixer, a synthesizer and a MIDI track fed the extreme settings a program can give:
# non-finite numbers, delays past their maximum, many voices and stages, tiny windows, 8-bit
# unsigned and stereo formats. Every one must play without touching memory outside its buffers.
import board, audiocore, audiodelays, audiofilters, audiofreeverb, audiomixer, synthio, array, time
out = board.SAI0()
nan = float("nan")
inf = float("inf")
src2 = audiocore.RawSample(array.array("h", [(i * 7919) % 65536 - 32768 for i in range(998)]), sample_rate=8000, channel_count=2)
src8 = audiocore.RawSample(bytearray([(i * 37) % 256 for i in range(999)]), sample_rate=8000)
fxs = [
    audiodelays.Echo(max_delay_ms=1, delay_ms=4000, decay=2, mix=1, channel_count=2, buffer_size=2048),
    audiodelays.Echo(max_delay_ms=3, delay_ms=nan, decay=nan, mix=0.7, freq_shift=True, channel_count=2, buffer_size=64),
    audiodelays.Echo(max_delay_ms=10, delay_ms=-5, mix=0.9, freq_shift=False, bits_per_sample=8, samples_signed=False),
    audiodelays.Chorus(max_delay_ms=1, delay_ms=1e9, voices=1000, mix=inf, channel_count=2),
    audiodelays.Chorus(max_delay_ms=4000, delay_ms=0, voices=-3, bits_per_sample=8, samples_signed=False),
    audiodelays.PitchShift(semitones=60, window=4, overlap=0, channel_count=2),
    audiodelays.PitchShift(semitones=-60, window=8, overlap=4, bits_per_sample=8, samples_signed=False),
    audiodelays.MultiTapDelay(max_delay_ms=2, delay_ms=1e6, taps=[0, 1, (1, 1)], channel_count=2, buffer_size=4096),
    audiodelays.MultiTapDelay(delay_ms=0, taps=[0.999], decay=1, mix=1, bits_per_sample=8, samples_signed=False),
    audiofilters.Filter(filter=[synthio.Biquad(synthio.FilterMode.PEAKING_EQ, 1e9, Q=0, A=0),
                                synthio.Biquad(synthio.FilterMode.HIGH_SHELF, nan, A=inf)], channel_count=2),
    audiofilters.Filter(filter=synthio.Biquad(synthio.FilterMode.LOW_SHELF, -100, Q=-1, A=-2), mix=0.5,
                        bits_per_sample=8, samples_signed=False),
    audiofilters.Distortion(drive=nan, pre_gain=1e9, post_gain=-1e9, mode=audiofilters.DistortionMode.CLIP, channel_count=2),
    audiofilters.Distortion(drive=1, pre_gain=60, post_gain=24, mode=audiofilters.DistortionMode.OVERDRIVE, soft_clip=True,
                            bits_per_sample=8, samples_signed=False),
    audiofilters.Distortion(drive=1, pre_gain=60, mode=audiofilters.DistortionMode.WAVESHAPE, channel_count=2),
    audiofilters.Distortion(drive=1, mode=audiofilters.DistortionMode.LOFI, bits_per_sample=8, samples_signed=False),
    audiofilters.Phaser(frequency=1e9, feedback=inf, mix=nan, stages=255, channel_count=2),
    audiofilters.Phaser(frequency=-5, feedback=-1, mix=1, stages=1, bits_per_sample=8, samples_signed=False),
    audiofreeverb.Freeverb(roomsize=1e9, damp=-1e9, mix=1, channel_count=2),
    audiofreeverb.Freeverb(roomsize=nan, damp=nan, mix=nan),
]
for fx in fxs:
    s = src2 if fx.channel_count == 2 else (src8 if fx.bits_per_sample == 8 else audiocore.RawSample(array.array("h", [30000, -30000, 32767] * 100), sample_rate=8000))
    fx.play(s, loop=True)
    m = audiomixer.Mixer(voice_count=1, channel_count=fx.channel_count, bits_per_sample=fx.bits_per_sample,
                         samples_signed=fx.bits_per_sample == 16, sample_rate=8000, buffer_size=256)
    out.play(m)
    m.voice[0].play(fx)
    m.voice[0].level = synthio.LFO(rate=50, scale=nan)
    time.sleep(0.05)
    out.stop()
s = synthio.Synthesizer(sample_rate=8000, channel_count=2)
n = synthio.Note(32767, bend=12, amplitude=nan, panning=nan, ring_frequency=32767, ring_waveform=array.array("h", [1, 2, 3]),
                 waveform=array.array("h", [5, 6, 7, 8]), waveform_loop_start=3, waveform_loop_end=nan,
                 filter=synthio.Biquad(synthio.FilterMode.NOTCH, nan, Q=nan))
low = synthio.Note(1, bend=-12, waveform=array.array("h", [1] * 16384), waveform_loop_start=16383, waveform_loop_end=16384)
s.press([n, low, 0, 127])
out.play(s)
time.sleep(0.1)
out.stop()
t = synthio.MidiTrack(b"\xff\xff\xff\xff\x0f\x90\x40\x40", tempo=1, sample_rate=100000)
out.play(t)
time.sleep(0.05)
out.stop()
print("survived")
