# Runs on the board: plays every GIF named in /files.txt and prints each frame's delay and pixels.
import gifio

for name in open("/files.txt").read().split():
    with gifio.OnDiskGif("/" + name) as g:
        print("gif", name, g.width, g.height, g.frame_count, g.loop_count, round(g.duration * 100),
              round(g.min_delay * 100), round(g.max_delay * 100))
        b = g.bitmap
        for f in range(g.frame_count + 1):  # one more: the animation starts over
            print("frame", round(g.next_frame() * 100))
            for y in range(b.height):
                print("".join("%04x" % b[x, y] for x in range(b.width)))
