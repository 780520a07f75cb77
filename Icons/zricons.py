#!/usr/bin/python3
"""Converts the pictures of the command table (CommandIcons.table) from the icon theme into
the files the resource scripts compile in. Every picture comes from one theme file; the
manifest ("sources.txt") names the theme file of every file written.

Table rows: <program> <key> <theme icon name>  (# starts a comment)
  key: a ribbon command's Name (ribbon markup), a command id of an MFC ribbon (a number),
       "icon:<resource id>" for an icon resource, or "text:<label>" for an MFC ribbon
       element without an id.

Usage:
  zricons.py pictures <table> <theme> <program> <out folder>
      per ribbon command <key>.16.png, <key>.32.png and their twice-as-large forms
      <key>.16@2x.png and <key>.32@2x.png; per icon resource icon-<id>.ico (16 to 64
      pixels) and icon-<id>.16.bmp, its 16-pixel picture as a 32-bit bitmap with alpha (for an
      MFC ribbon's application button); the manifest <out folder>/sources.txt, written last.
  zricons.py strips <table> <theme> <program> <ribbon.xml> <small.bmp> <large.bmp>
      the image strips of an MFC ribbon (16 and 32 pixel cells, 32-bit with alpha): cell n of
      a strip is the picture of the elements whose INDEX_SMALL (INDEX_LARGE) is n.
"""

import concurrent.futures
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

# Where the theme keeps its pictures, the most fitting first.
CONTEXTS = ("actions", "places", "devices", "apps", "categories", "mimetypes", "status", "emblems", "preferences",
            "applets")
SIZES = (16, 22, 24, 32, 48, 64, 96)
ICON_SIZES = (16, 24, 32, 48, 64)
RSVG = "rsvg-convert"


class IconError(Exception):
    pass


def read_table(path, program):
    rows = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) != 3:
                raise IconError(f"{path}:{number}: a row is <program> <key> <icon name>")
            if fields[0] != program:
                continue
            if fields[1] in rows:
                raise IconError(f"{path}:{number}: {fields[1]} of {program} has two rows")
            rows[fields[1]] = (fields[2], f"{path}:{number}")
    return rows


def theme_file(theme, name, size, scale, where):
    """The theme's SVG that draws name best at size logical pixels times scale."""
    by_distance = sorted(SIZES, key=lambda s: (abs(s - size), -s))
    for context in CONTEXTS:
        folders = ([f"{size}@{scale}x"] if scale > 1 else []) + [str(s) for s in by_distance]
        for folder in folders:
            path = os.path.join(theme, context, folder, name + ".svg")
            if os.path.isfile(path):
                return path
    raise IconError(f"{where}: the theme {theme} has no icon {name}")


def render(svg, pixels, out):
    result = subprocess.run([RSVG, "-w", str(pixels), "-h", str(pixels), "-f", "png", "-o", out, svg],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise IconError(f"{RSVG} failed on {svg}: {result.stderr.strip()}")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise IconError(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def write_ico(pngs, out):
    """An icon file of PNG images (the form icon files keep for large images)."""
    datas = []
    for path in pngs:
        with open(path, "rb") as f:
            datas.append(f.read())
    head = struct.pack("<HHH", 0, 1, len(datas))
    offset = 6 + 16 * len(datas)
    entries = b""
    for path, data in zip(pngs, datas):
        w, h = png_size(path)
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(head + entries + b"".join(datas))


def pictures(table, theme, program, out):
    rows = read_table(table, program)
    os.makedirs(out, exist_ok=True)
    jobs, icons, manifest = [], [], []
    for key, (name, where) in sorted(rows.items()):
        if key.startswith("icon:"):
            files = []
            for size in ICON_SIZES:
                svg = theme_file(theme, name, size, 1, where)
                target = os.path.join(out, f"icon-{key[5:]}.{size}.png")
                jobs.append((svg, size, target))
                files.append(target)
                manifest.append((os.path.basename(target), svg))
            icons.append((files, os.path.join(out, f"icon-{key[5:]}.ico"), name))
            continue
        for size in (16, 32):
            for scale, suffix in ((1, ""), (2, "@2x")):
                svg = theme_file(theme, name, size, scale, where)
                target = os.path.join(out, f"{key}.{size}{suffix}.png")
                jobs.append((svg, size * scale, target))
                manifest.append((os.path.basename(target), svg))
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for done in [pool.submit(render, *job) for job in jobs]:
            done.result()
    for files, target, name in icons:
        write_ico(files, target)
        manifest.append((os.path.basename(target), f"{name} at {', '.join(str(s) for s in ICON_SIZES)} pixels"))
        bitmap = target[:-len(".ico")] + ".16.bmp"
        write_strip([files[ICON_SIZES.index(16)]], 16, bitmap)
        manifest.append((os.path.basename(bitmap), f"{name} at 16 pixels"))
    lines = [f"{target}\t{source}\n" for target, source in manifest]
    temporary = os.path.join(out, "sources.txt.part")
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(f"# Pictures of {program} from {theme}, made from {os.path.basename(table)}: file, theme file\n")
        f.writelines(lines)
    os.replace(temporary, os.path.join(out, "sources.txt"))


def read_png_pixels(path):
    """RGBA rows of a PNG that rsvg-convert wrote (8-bit RGBA, non-interlaced)."""
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    at, width, height, idat = 8, 0, 0, b""
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 6 or interlace != 0:
                raise IconError(f"{path}: only 8-bit RGBA PNGs are read")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride, rows, previous = width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def write_strip(cells, size, out):
    """A bottom-up 32-bit BMP, one size x size cell per picture, BGRA with straight alpha."""
    count = max(1, len(cells))
    width = size * count
    pixels = [bytearray(width * 4) for _ in range(size)]
    for index, path in enumerate(cells):
        if path is None:
            continue
        w, h, rows = read_png_pixels(path)
        if (w, h) != (size, size):
            raise IconError(f"{path} is {w}x{h}, not {size}x{size}")
        for y in range(size):
            row = rows[y]
            for x in range(size):
                r, g, b, a = row[4 * x:4 * x + 4]
                at = 4 * (index * size + x)
                pixels[y][at:at + 4] = bytes((b, g, r, a))
    body = b"".join(bytes(line) for line in reversed(pixels))
    info = struct.pack("<IiiHHIIiiII", 40, width, size, 1, 32, 0, len(body), 3780, 3780, 0, 0)
    head = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    temporary = out + ".part"
    with open(temporary, "wb") as f:
        f.write(head + info + body)
    os.replace(temporary, out)


def strip_keys(ribbon):
    """Per strip ("INDEX_SMALL", "INDEX_LARGE"): {cell: [(key, where)]} of the ribbon's elements."""
    root = ElementTree.parse(ribbon).getroot()
    cells = {"INDEX_SMALL": {}, "INDEX_LARGE": {}}
    for element in root.iter("ELEMENT"):
        value = element.find("ID/VALUE")
        text = element.findtext("TEXT", "")
        key = value.text.strip() if value is not None and value.text else "text:" + text.replace("&", "").replace(
            " ", "_")
        for strip in cells:
            index = element.findtext(strip)
            if index is not None and int(index) >= 0:
                cells[strip].setdefault(int(index), []).append((key, text))
    return cells


def strips(table, theme, program, ribbon, small_out, large_out):
    rows = read_table(table, program)
    cells = strip_keys(ribbon)
    with tempfile.TemporaryDirectory(prefix="zricons-") as folder:
        for strip, size, out in (("INDEX_SMALL", 16, small_out), ("INDEX_LARGE", 32, large_out)):
            used = cells[strip]
            paths = [None] * (max(used) + 1 if used else 0)
            sources = []
            for index, users in sorted(used.items()):
                names = set()
                for key, text in users:
                    if key not in rows:
                        raise IconError(f"{ribbon}: the command {key} ({text!r}) has no picture in {table}")
                    names.add(rows[key][0])
                if len(names) > 1:
                    raise IconError(f"{ribbon}: {strip} {index} is shared by {', '.join(k for k, _ in users)}, "
                                    f"whose pictures differ ({', '.join(sorted(names))})")
                name = names.pop()
                svg = theme_file(theme, name, size, 1, rows[users[0][0]][1])
                target = os.path.join(folder, f"{strip}-{index}.png")
                render(svg, size, target)
                paths[index] = target
                sources.append(f"{os.path.basename(out)}[{index}]\t{svg}\n")
            write_strip(paths, size, out)
            with open(out + ".sources.txt", "w", encoding="utf-8") as f:
                f.writelines(sources)


def main(argv):
    try:
        if len(argv) == 6 and argv[1] == "pictures":
            pictures(*argv[2:])
        elif len(argv) == 8 and argv[1] == "strips":
            strips(*argv[2:])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except (IconError, OSError, ValueError, ElementTree.ParseError) as e:
        print(f"zricons: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
