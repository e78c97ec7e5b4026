"""A reference renderer for display scenes, independent of the firmware's refresh engine.

It offers the small part of the displayio and vectorio APIs that scene scripts use, so one scene
script builds the same scene on the board and here. Rendering walks the scene for every display
pixel, top layer first, and returns the colour (24-bit RGB) that pixel should show.

Semantics, stated once: a group maps its local pixel (x, y) to its parent's (gx + x * s, gy + y * s)
covering s x s parent pixels; a tile grid's local pixel (u, v) is first mirrored (flip_x mirrors u,
flip_y mirrors v) and then, with transpose_xy, shown at (v, u); tile (cx, cy) shown at grid cell
(i, j) is ((i + top_left_x) mod width, (j + top_left_y) mod height). Shapes are drawn unscaled at
their group position, as on the board.
"""


class Palette:
    def __init__(self, n, *, dither=False):
        self.colors = [0] * n
        self.transparent = set()
        self.dither = dither

    def __setitem__(self, i, c):
        self.colors[i] = c

    def __getitem__(self, i):
        return self.colors[i]

    def __len__(self):
        return len(self.colors)

    def make_transparent(self, i):
        self.transparent.add(i)

    def make_opaque(self, i):
        self.transparent.discard(i)

    def shade(self, v):
        if v >= len(self.colors) or v in self.transparent:
            return None
        return self.colors[v]


class ColorConverter:
    """Input RGB888 (the default) or RGB565 ("RGB565" as input_colorspace here)."""

    def __init__(self, *, input_colorspace="RGB888", dither=False):
        self.transparent_color = None
        self.dither = dither
        self.rgb565 = input_colorspace == "RGB565"

    def make_transparent(self, c):
        self.transparent_color = c

    def shade(self, v):
        if v == self.transparent_color:
            return None
        if self.rgb565:
            v &= 0xFFFF
            return ((v >> 11) << 3) << 16 | (((v >> 5) & 0x3F) << 2) << 8 | (v & 0x1F) << 3
        return v & 0xFFFFFF


class Bitmap:
    def __init__(self, w, h, n):
        self.width, self.height = w, h
        self.data = [[0] * w for _ in range(h)]

    def __setitem__(self, key, v):
        x, y = key if isinstance(key, tuple) else (key % self.width, key // self.width)
        self.data[y][x] = v

    def __getitem__(self, key):
        x, y = key if isinstance(key, tuple) else (key % self.width, key // self.width)
        return self.data[y][x]

    def fill(self, v):
        for row in self.data:
            row[:] = [v] * self.width


def decode_image(path):
    """A picture file's pixels as rows of 0xRRGGBB, decoded by ImageMagick (an outside checker)."""
    import subprocess
    size = subprocess.run(["/usr/bin/convert", path, "-format", "%w %h", "info:"], check=True,
                          stdout=subprocess.PIPE).stdout.split()
    w, h = int(size[0]), int(size[1])
    raw = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "rgb:-"], check=True, stdout=subprocess.PIPE).stdout
    return [[int.from_bytes(raw[(y * w + x) * 3:(y * w + x) * 3 + 3], "big") for x in range(w)] for y in range(h)]


class OnDiskBitmap:
    """A BMP file as ImageMagick reads it: true colour through a colour converter."""

    def __init__(self, path):
        self.data = decode_image(path)
        self.height, self.width = len(self.data), len(self.data[0])
        self.pixel_shader = ColorConverter()

    def __getitem__(self, key):
        return self.data[key[1]][key[0]]


class Shape:
    """One run of 1s per row (ends included), mirrored from the left and top halves when asked."""

    def __init__(self, width, height, *, mirror_x=False, mirror_y=False):
        self.width, self.height, self.mirror_x, self.mirror_y = width, height, mirror_x, mirror_y
        self.runs = {}

    def set_boundary(self, y, start_x, end_x):
        self.runs[y] = (start_x, end_x)

    @property
    def data(self):
        rows = []
        for y in range(self.height):
            sy = self.height - 1 - y if self.mirror_y and y >= (self.height + 1) // 2 else y
            row = []
            for x in range(self.width):
                sx = self.width - 1 - x if self.mirror_x and x >= (self.width + 1) // 2 else x
                a, b = self.runs.get(sy, (1, 0))
                row.append(1 if a <= sx <= b else 0)
            rows.append(row)
        return rows


class TileGrid:
    def __init__(self, bitmap, *, pixel_shader, width=1, height=1, tile_width=0, tile_height=0,
                 default_tile=0, x=0, y=0):
        self.bitmap, self.pixel_shader = bitmap, pixel_shader
        self.width, self.height = width, height
        self.tile_width = tile_width or bitmap.width
        self.tile_height = tile_height or bitmap.height
        self.tiles = [default_tile] * (width * height)
        self.x, self.y = x, y
        self.flip_x = self.flip_y = self.transpose_xy = self.hidden = False
        self.top_left = (0, 0)

    def __setitem__(self, key, t):
        x, y = key if isinstance(key, tuple) else (key % self.width, key // self.width)
        self.tiles[y * self.width + x] = t

    def pixel(self, px, py):
        """The colour at parent pixel (px, py), None when transparent or outside."""
        pw, ph = self.width * self.tile_width, self.height * self.tile_height
        u, v = px - self.x, py - self.y
        if self.transpose_xy:
            u, v = v, u
        if not (0 <= u < pw and 0 <= v < ph):
            return None
        if self.flip_x:
            u = pw - 1 - u
        if self.flip_y:
            v = ph - 1 - v
        ci = (u // self.tile_width + self.top_left[0]) % self.width
        cj = (v // self.tile_height + self.top_left[1]) % self.height
        tile = self.tiles[cj * self.width + ci]
        per_row = self.bitmap.width // self.tile_width
        bx = (tile % per_row) * self.tile_width + u % self.tile_width
        by = (tile // per_row) * self.tile_height + v % self.tile_height
        data = self.bitmap.data
        c = self.pixel_shader.shade(data[by][bx])
        return None if c is None else (c, self.pixel_shader.dither, bx, by)


class Group:
    def __init__(self, *, scale=1, x=0, y=0):
        self.scale, self.x, self.y = scale, x, y
        self.layers = []
        self.hidden = False

    def append(self, layer):
        self.layers.append(layer)

    def pixel(self, px, py, origin=(0, 0, 1)):
        """The colour at display pixel (px, py); origin is the parent's absolute origin and scale."""
        if self.hidden:
            return None
        ox, oy, s = origin
        ax, ay, scale = ox + self.x * s, oy + self.y * s, s * self.scale
        for layer in reversed(self.layers):
            if isinstance(layer, Group):
                c = layer.pixel(px, py, (ax, ay, scale))
            elif isinstance(layer, TileGrid):
                c = None if layer.hidden else layer.pixel((px - ax) // scale, (py - ay) // scale)
            else:
                c = layer.pixel_abs(px, py, (ax, ay, scale))
            if c is not None:
                return c
        return None


class _Shape:
    def __init__(self, *, pixel_shader, x=0, y=0, color_index=0):
        self.pixel_shader, self.x, self.y, self.color_index = pixel_shader, x, y, color_index
        self.hidden = False

    def pixel_abs(self, px, py, origin):
        ox, oy, s = origin
        if self.hidden:
            return None
        sx, sy = px - ox - self.x * s, py - oy - self.y * s
        if not self.inside(sx, sy):
            return None
        c = self.pixel_shader.shade(self.color_index)
        return None if c is None else (c, self.pixel_shader.dither, px, py)


class Circle(_Shape):
    def __init__(self, *, radius, **kw):
        super().__init__(**kw)
        self.radius = radius

    def inside(self, x, y):
        r = self.radius
        return abs(x) + abs(y) <= r or (abs(x) <= r and abs(y) <= r and x * x + y * y <= r * r)


class Rectangle(_Shape):
    def __init__(self, *, width, height, **kw):
        super().__init__(**kw)
        self.width, self.height = width, height

    def inside(self, x, y):
        return 0 <= x < self.width and 0 <= y < self.height


class Polygon(_Shape):
    def __init__(self, *, points, **kw):
        super().__init__(**kw)
        self.points = points

    def inside(self, x, y):
        w = 0
        n = len(self.points)
        for i in range(n):
            (x1, y1), (x2, y2) = self.points[i], self.points[(i + 1) % n]
            cross = (x2 - x1) * (y - y1) - (x - x1) * (y2 - y1)
            if y1 <= y < y2 and cross > 0:
                w += 1
            elif y2 <= y < y1 and cross < 0:
                w -= 1
        return w != 0


class Colorspace:
    RGB888 = "RGB888"
    RGB565 = "RGB565"


class _Module:
    pass


displayio = _Module()
for _cls in (Palette, ColorConverter, Colorspace, Bitmap, TileGrid, Group, OnDiskBitmap, Shape):
    setattr(displayio, _cls.__name__, _cls)
vectorio = _Module()
for _cls in (Circle, Rectangle, Polygon):
    setattr(vectorio, _cls.__name__, _cls)


def luma(rgb):
    r, g, b = rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF
    return (r * 19 + g * 182 + b * 54) // 255


def render_mono(root, width, height, rotation):
    """Lit (True) or dark pixels of a native 128 x 64 one-bit grayscale panel, rows of columns.
    width and height are the program's view; the native panel is width x height at 0 and 180."""
    nw, nh = (width, height) if rotation % 180 == 0 else (height, width)
    out = []
    for ny in range(nh):
        row = []
        for nx in range(nw):
            if rotation == 0:
                x, y = nx, ny
            elif rotation == 180:
                x, y = width - 1 - nx, height - 1 - ny
            elif rotation == 90:
                x, y = ny, height - 1 - nx
            else:
                x, y = width - 1 - ny, nx
            c = root.pixel(x, y)
            row.append(c is not None and luma(c[0]) >= 128)
        out.append(row)
    return out


def noise(n):
    """The ordered noise (0-255) that dithering adds, keyed on a source position."""
    n &= 0xFFFFFFFF
    n ^= n >> 13
    n = (n * ((n * n * 60493 + 19990303) & 0xFFFFFFFF) + 1376312589) & 0x7FFFFFFF
    import struct
    f = struct.unpack("f", struct.pack("f", n))[0]  # to single precision, as the board does
    f = struct.unpack("f", struct.pack("f", f * struct.unpack("f", struct.pack("f", 2.0 ** -31))[0]))[0]
    return int(struct.unpack("f", struct.pack("f", f * 255.0))[0])


def noise2(x, y):
    return noise(x + y * 65535)


def to_glass(rgb, dither, kx, ky):
    """What a 16-bit colour panel shows for a 24-bit colour: RGB565, widened back to 8 bits."""
    r, g, b = rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF
    if dither:
        r = min(255, r + (noise2(kx, ky) & 7))
        g = min(255, g + (noise2(kx + 33, ky) & 3))
        b = min(255, b + (noise2(kx, ky + 33) & 7))
    r5, g6, b5 = r >> 3, g >> 2, b >> 3
    return (r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2)


def render_color(root, width, height):
    """The (r, g, b) each pixel of an unrotated 16-bit colour panel shows, rows of columns."""
    out = []
    for y in range(height):
        row = []
        for x in range(width):
            c = root.pixel(x, y)
            row.append((0, 0, 0) if c is None else to_glass(*c))
        out.append(row)
    return out
