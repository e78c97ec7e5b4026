# Reference drawing primitives, written for clarity rather than speed, used on python3 to make the
# expected pictures of tests/py/bitmaptools.


def _plot(b, x, y, v):
    if 0 <= x < b.width and 0 <= y < b.height:
        b[x, y] = v


def _check(b, value):
    if not hasattr(b, "bits_per_value"):
        raise TypeError("dest_bitmap must be of type Bitmap")
    if not 0 <= value < (1 << b.bits_per_value):
        raise ValueError("value must be 0-%d" % ((1 << b.bits_per_value) - 1))


def _coords(*cs):
    if not all(-32768 <= c <= 32767 for c in cs):
        raise ValueError("coordinate out of range")


def fill_region(dest_bitmap, x1, y1, x2, y2, value):
    _check(dest_bitmap, value)
    _coords(x1, y1, x2, y2)
    for y in range(min(y1, y2), max(y1, y2)):
        for x in range(min(x1, x2), max(x1, x2)):
            _plot(dest_bitmap, x, y, value)


def _line_points(x1, y1, x2, y2):
    # The pixels nearest the ideal line, one per step along the longer axis; ties go the way the
    # integer walk breaks them (towards the end point's side on the shorter axis).
    pts = []
    dx, dy = abs(x2 - x1), -abs(y2 - y1)
    sx, sy = (1 if x1 < x2 else -1), (1 if y1 < y2 else -1)
    err, x, y = dx + dy, x1, y1
    while True:
        pts.append((x, y))
        if (x, y) == (x2, y2):
            return pts
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x += sx
        if e2 <= dx:
            err += dx
            y += sy


def draw_line(dest_bitmap, x1, y1, x2, y2, value):
    _check(dest_bitmap, value)
    for x, y in _line_points(x1, y1, x2, y2):
        _plot(dest_bitmap, x, y, value)


def draw_polygon(dest_bitmap, xs, ys, value, *, close=True):
    if len(xs) != len(ys):
        raise ValueError("ys length must be %d" % len(xs))
    pts = list(zip(xs, ys))
    for a, b in zip(pts, pts[1:]):
        draw_line(dest_bitmap, a[0], a[1], b[0], b[1], value)
    if close and len(pts) > 2:
        draw_line(dest_bitmap, pts[-1][0], pts[-1][1], pts[0][0], pts[0][1], value)
    if len(pts) == 1:
        draw_line(dest_bitmap, pts[0][0], pts[0][1], pts[0][0], pts[0][1], value)


def draw_circle(dest_bitmap, x, y, radius, value):
    # In each row of the first octant, the outermost column dx whose inner edge (dx - 1/2) lies
    # within the circle: (2dx - 1)^2 + (2dy)^2 <= (2r)^2; the other octants by symmetry.
    _check(dest_bitmap, value)
    if radius < 0:
        raise ValueError("radius must be 0-32767")
    pts = {(x, y)} if radius == 0 else set()
    for dy in range(radius + 1 if radius else 0):
        dxs = [dx for dx in range(dy, radius + 1) if (2 * dx - 1) ** 2 + 4 * dy * dy <= 4 * radius * radius]
        if not dxs:
            break
        for px, py in ((max(dxs), dy), (dy, max(dxs))):
            for sx in (1, -1):
                for sy in (1, -1):
                    pts.add((x + sx * px, y + sy * py))
    for px, py in pts:
        _plot(dest_bitmap, px, py, value)


def blit(dest_bitmap, source_bitmap, x, y, *, x1=0, y1=0, x2=None, y2=None,
         skip_source_index=None, skip_dest_index=None):
    x2 = source_bitmap.width if x2 is None else x2
    y2 = source_bitmap.height if y2 is None else y2
    if not (0 <= x1 <= source_bitmap.width and 0 <= x2 <= source_bitmap.width
            and 0 <= y1 <= source_bitmap.height and 0 <= y2 <= source_bitmap.height):
        raise ValueError("source rectangle out of range")
    x1, x2 = min(x1, x2), max(x1, x2)
    y1, y2 = min(y1, y2), max(y1, y2)
    copy = {(i, j): source_bitmap[i, j] for i in range(x1, x2) for j in range(y1, y2)}
    for (i, j), v in copy.items():
        dx, dy = x + i - x1, y + j - y1
        if not (0 <= dx < dest_bitmap.width and 0 <= dy < dest_bitmap.height):
            continue
        if v == skip_source_index or dest_bitmap[dx, dy] == skip_dest_index:
            continue
        dest_bitmap[dx, dy] = v


def boundary_fill(dest_bitmap, x, y, fill_color_value, replaced_color_value=None):
    if not (0 <= x < dest_bitmap.width and 0 <= y < dest_bitmap.height):
        raise ValueError("x, y must be inside the bitmap")
    old = dest_bitmap[x, y] if replaced_color_value is None else replaced_color_value
    if old == fill_color_value or dest_bitmap[x, y] != old:
        return
    todo = [(x, y)]
    while todo:
        px, py = todo.pop()
        if 0 <= px < dest_bitmap.width and 0 <= py < dest_bitmap.height and dest_bitmap[px, py] == old:
            dest_bitmap[px, py] = fill_color_value
            todo += [(px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)]


def arrayblit(bitmap, data, x1=0, y1=0, x2=None, y2=None, skip_index=None):
    x2 = bitmap.width if x2 is None else x2
    y2 = bitmap.height if y2 is None else y2
    if len(data) < abs(x2 - x1) * abs(y2 - y1):
        raise ValueError("data too short")
    i = 0
    for y in range(min(y1, y2), max(y1, y2)):
        for x in range(min(x1, x2), max(x1, x2)):
            if data[i] != skip_index:
                bitmap[x, y] = data[i]
            i += 1


def arrayread(bitmap, data, x1=0, y1=0, x2=None, y2=None):
    x2 = bitmap.width if x2 is None else x2
    y2 = bitmap.height if y2 is None else y2
    i = 0
    for y in range(min(y1, y2), max(y1, y2)):
        for x in range(min(x1, x2), max(x1, x2)):
            data[i] = bitmap[x, y]
            i += 1
