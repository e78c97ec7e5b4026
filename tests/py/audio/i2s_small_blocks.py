# I2S output of sources whose buffers are smaller than a slab block can be (8-bit stereo frames of
# 2 bytes, effect buffers of a few bytes), and quick play/stop cycles that stop while the output
# thread is filling a block.
import array
import time
import audiocore
import audiodelays
import board

out = board.SAI0()


def raw(bits, channels, frames):
    if bits == 8:
        return audiocore.RawSample(array.array("B", [255, 0] * frames * channels), sample_rate=16000,
                                   channel_count=channels)
    return audiocore.RawSample(array.array("h", [32767, -32768] * frames * channels), sample_rate=16000,
                               channel_count=channels)


for bits, channels, buffer_size in ((8, 2, 6), (8, 2, 10), (8, 1, 6), (16, 1, 6), (16, 2, 8)):
    fx = audiodelays.Echo(channel_count=channels, buffer_size=buffer_size, sample_rate=16000,
                          bits_per_sample=bits, samples_signed=bits == 16)
    fx.play(raw(bits, channels, 3), loop=True)
    out.play(fx, loop=True)
    time.sleep(0.02)
    print(bits, channels, buffer_size, out.playing)
    out.stop()
    fx.stop()

for bits, channels in ((8, 1), (8, 2)):
    out.play(raw(bits, channels, 1), loop=True)
    time.sleep(0.02)
    print("one frame", bits, channels, out.playing)
    out.stop()

fx = audiodelays.Echo(channel_count=1, buffer_size=64, sample_rate=16000)
fx.play(raw(16, 1, 32), loop=True)
for i in range(40):
    out.play(fx if i % 2 else raw(16, 1, 64), loop=True)
    time.sleep(0.001 * (i % 5))
    out.stop()
print("cycles", out.playing)
