#!/usr/bin/python3
"""Renders the program's icon from one drawing: PNGs for Linux (res/icons/mirelo-N.png) and the Windows
icon group (res/windows/mirelo.ico) with its seven images, in this order:
16x16 at 4 bits, 16x16 at 8 bits, 256x256 as PNG, then 48, 32, 24 and 16 at 32 bits.

The .ico is written by hand because PIL stores every image of an icon as PNG or 32-bit, and older
Windows shells pick the 4- and 8-bit images for low-colour displays.

Run with Debian's python3 (python3-pil): /usr/bin/python3 res/make_icons.py
"""

import io
import os
import struct

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
PNG_SIZES = (16, 24, 32, 48, 256)
MASTER = 1024  # drawn large, then scaled down, for smooth edges


def drawing():
    """A dark tile with a film frame and a download arrow into a tray."""
    img = Image.new("RGBA", (MASTER, MASTER), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((32, 32, MASTER - 33, MASTER - 33), radius=200, fill=(22, 24, 35, 255))
    # An accent bar on the left, as a strip of film.
    d.rounded_rectangle((32, 32, 260, MASTER - 33), radius=200, fill=(254, 44, 85, 255))
    d.rectangle((180, 32, 260, MASTER - 33), fill=(254, 44, 85, 255))
    for y in range(120, MASTER - 120, 160):
        d.rounded_rectangle((110, y, 180, y + 80), radius=18, fill=(22, 24, 35, 255))
    # The arrow.
    cx = 610
    d.rectangle((cx - 70, 170, cx + 70, 520), fill=(255, 255, 255, 255))
    d.polygon([(cx - 220, 480), (cx + 220, 480), (cx, 720)], fill=(255, 255, 255, 255))
    # The tray it lands in.
    d.rectangle((340, 780, 880, 860), fill=(37, 244, 238, 255))
    d.rectangle((340, 640, 420, 860), fill=(37, 244, 238, 255))
    d.rectangle((800, 640, 880, 860), fill=(37, 244, 238, 255))
    return img


def scaled(master, size):
    return master.resize((size, size), Image.Resampling.LANCZOS)


def vga_palette():
    """The 16 colours every 4-bit display has."""
    return [0, 0, 0, 128, 0, 0, 0, 128, 0, 128, 128, 0, 0, 0, 128, 128, 0, 128, 0, 128, 128,
            192, 192, 192, 128, 128, 128, 255, 0, 0, 0, 255, 0, 255, 255, 0, 0, 0, 255, 255, 0,
            255, 0, 255, 255, 255, 255, 255]


def and_mask(alpha, size):
    """1 bit per pixel, bottom-up, rows padded to 4 bytes; 1 marks a transparent pixel."""
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if alpha[y * size + x] < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def bitmap_header(size, bits, image_bytes, colours):
    # BITMAPINFOHEADER; the height counts the colour rows and the mask rows together.
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, image_bytes, 0, 0, colours, 0)


def paletted_dib(image, size, bits):
    alpha = image.getchannel("A").tobytes()
    rgb = Image.new("RGB", (size, size), (0, 0, 0))
    rgb.paste(image, mask=image.getchannel("A"))
    if bits == 4:
        pal_image = Image.new("P", (1, 1))
        pal_image.putpalette(vga_palette() + [0] * (768 - 48))
        indexed = rgb.quantize(palette=pal_image, dither=Image.Dither.NONE)
        palette = vga_palette()
        colours = 16
    else:
        indexed = rgb.quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        palette = (indexed.getpalette() + [0] * 768)[:768]
        colours = 256
    pixels = indexed.tobytes()
    stride = ((size * bits + 31) // 32) * 4
    rows = bytearray()
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            index = 0 if alpha[y * size + x] < 128 else pixels[y * size + x]
            if bits == 8:
                row[x] = index
            else:
                row[x // 2] |= index << (4 if x % 2 == 0 else 0)
        rows += row
    table = bytearray()
    for i in range(colours):
        r, g, b = palette[3 * i:3 * i + 3]
        table += bytes((b, g, r, 0))
    mask = and_mask(alpha, size)
    return bitmap_header(size, bits, len(rows) + len(mask), colours) + bytes(table) + bytes(rows) + mask


def true_colour_dib(image, size):
    raw = image.tobytes("raw", "BGRA")
    rows = bytearray()
    for y in reversed(range(size)):
        rows += raw[y * size * 4:(y + 1) * size * 4]
    mask = and_mask(image.getchannel("A").tobytes(), size)
    return bitmap_header(size, 32, len(rows) + len(mask), 0) + bytes(rows) + mask


def png_bytes(image):
    buffer = io.BytesIO()
    image.save(buffer, format="PNG", optimize=True)
    return buffer.getvalue()


def build_ico(master):
    # (size, bits per pixel, colour count in the directory, data)
    images = [
        (16, 4, 16, paletted_dib(scaled(master, 16), 16, 4)),
        (16, 8, 0, paletted_dib(scaled(master, 16), 16, 8)),
        (256, 32, 0, png_bytes(scaled(master, 256))),
    ]
    for size in (48, 32, 24, 16):
        images.append((size, 32, 0, true_colour_dib(scaled(master, size), size)))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, bits, colours, data in images:
        edge = 0 if size == 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", edge, edge, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    for _, _, _, data in images:
        out += data
    return bytes(out)


def main():
    master = drawing()
    os.makedirs(os.path.join(HERE, "icons"), exist_ok=True)
    for size in PNG_SIZES:
        path = os.path.join(HERE, "icons", f"mirelo-{size}.png")
        with open(path, "wb") as f:
            f.write(png_bytes(scaled(master, size)))
        print(path)
    path = os.path.join(HERE, "windows", "mirelo.ico")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(build_ico(master))
    print(path)


if __name__ == "__main__":
    main()
