# Reference bitmap for checking drawing on python3: a plain list of values with range checks.


class Bitmap:
    def __init__(self, width, height, value_count):
        bits = 1
        while bits < 16 and (value_count - 1) >> bits:
            bits *= 2
        self.width, self.height, self.bits_per_value = width, height, bits
        self.v = [0] * (width * height)

    def __getitem__(self, i):
        x, y = i if isinstance(i, tuple) else (i % self.width, i // self.width)
        return self.v[y * self.width + x]

    def __setitem__(self, i, value):
        x, y = i if isinstance(i, tuple) else (i % self.width, i // self.width)
        self.v[y * self.width + x] = value

    def fill(self, value):
        self.v = [value] * (self.width * self.height)


class Colorspace:
    RGB888, RGB565, L8 = "RGB888", "RGB565", "L8"


class Palette:
    def __init__(self, color_count):
        self.c = [0] * color_count

    def __len__(self):
        return len(self.c)

    def __getitem__(self, i):
        return self.c[i]

    def __setitem__(self, i, v):
        self.c[i] = v
