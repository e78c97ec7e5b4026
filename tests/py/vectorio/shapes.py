# Shape geometry through contains(), properties and argument errors.
import displayio
import vectorio


def attempt(f):
    try:
        print("ok", f())
    except Exception as e:
        print(type(e).__name__, e)


def covered(shape, xs, ys):
    return [(x, y) for y in ys for x in xs if shape.contains(x, y)]


p = displayio.Palette(3)
c = vectorio.Circle(pixel_shader=p, radius=1)
print(covered(c, range(-2, 3), range(-2, 3)))
c.radius = -4
print(c.radius, c.contains(4, 0), c.contains(3, 3), c.contains(2, 3))
r = vectorio.Rectangle(pixel_shader=p, width=3, height=2, x=5)
print(covered(r, range(3, 10), range(-1, 4)))
r.location = (0, 10)
print(r.x, r.y, r.location, r.contains(0, 10), r.contains(5, 0))
r.width = -2
print(r.width, r.height)
t = vectorio.Polygon(pixel_shader=p, points=[(0, 0), (10, 0), (0, 10)], color_index=2)
print(t.contains(1, 1), t.contains(9, 9), t.contains(10, 0), t.points, t.color_index)
# the winding rule: a bow tie covers both of its halves
bow = vectorio.Polygon(pixel_shader=p, points=[(0, 0), (10, 10), (10, 0), (0, 10)])
print(bow.contains(1, 5), bow.contains(8, 5), bow.contains(5, 1))
# extremes: products beyond 32 bits keep their sign
big = vectorio.Circle(pixel_shader=p, radius=32766)
print(big.contains(32766, 0), big.contains(23169, 23169), big.contains(23171, 23171))
huge = vectorio.Polygon(pixel_shader=p, points=[(-32768, -32768), (32767, -32768), (32767, 32767)])
print(huge.contains(32000, -32000), huge.contains(-32000, 32000))
# a failed points assignment leaves an empty polygon that contains nothing
for bad in ([(0, 0), (1, 1)], ((0, 0), (1, 0), (0, 1)), [(0, 0), (1, 0), [0, 1]],
            [(0, 0), (1, 0), (0,)], [(0, 0), (1, 0), (0, 40000)], [(0, 0), (1, 0), (0, "1")]):
    attempt(lambda: setattr(t, "points", bad))
print(t.points, t.contains(0, 0))
t.points = [(0, 0), (4, 0), (4, 4), (0, 4)]
print(t.contains(3, 3), t.contains(4, 4))
for f in (lambda: vectorio.Circle(pixel_shader=p, radius=0),
          lambda: vectorio.Rectangle(pixel_shader=p, width=0, height=1),
          lambda: vectorio.Rectangle(pixel_shader=p, width=1, height=-1),
          lambda: vectorio.Circle(pixel_shader=5, radius=1),
          lambda: vectorio.Circle(p, radius=1),
          lambda: vectorio.Circle(pixel_shader=p, radius=1, x=40000),
          lambda: setattr(c, "x", -40000),
          lambda: setattr(c, "location", [1, 2]),
          lambda: setattr(c, "location", (1, 2, 3)),
          lambda: setattr(c, "pixel_shader", None),
          lambda: c.contains(0, 70000)):
    attempt(f)
c.x = 3
c.hidden = True
c.pixel_shader = displayio.ColorConverter()
c.color_index = 7
print(c.x, c.hidden, type(c.pixel_shader).__name__, c.color_index)
g = displayio.Group(x=10, scale=2)
g.append(r)
attempt(lambda: displayio.Group().append(r))
print(r.contains(10, 20), r.contains(11, 21), r.contains(12, 20), r.contains(0, 10))
g.remove(r)
displayio.Group().append(r)
print(r.contains(0, 10))
