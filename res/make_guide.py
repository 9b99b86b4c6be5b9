#!/usr/bin/python3
"""Draws the three-step usage guide and writes it as res/guide.gif.

The GIF is assembled here byte by byte rather than by PIL's writer, because the window depends on an
exact layout that PIL does not promise: one 256-colour global table, a NETSCAPE2.0 loop count of 0,
three frames covering the whole screen without local tables, and before each frame a graphic control
extension with disposal 1 and transparent index 255, an index no pixel uses (so every frame is opaque).

Run with Debian's python3 (python3-pil): /usr/bin/python3 res/make_guide.py
"""

import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 280, 498
DELAYS = (100, 100, 300)  # hundredths of a second
TRANSPARENT_INDEX = 255
FONT_PATH = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
EXAMPLE_SHARE_LINK = "https://v.douyin.com/J8fQpRk/"
SHARE_TEXT = ("4.17 复制打开抖音，看看【山野小厨的作品】",
              "今天的晚饭就在溪边做 #户外 #美食",
              EXAMPLE_SHARE_LINK)

INK = (33, 33, 33)
MARK = (254, 44, 85)  # the red of the app's accent
CAPTION_BG = (255, 214, 10)


def font(size):
    return ImageFont.truetype(FONT_PATH, size)


def caption(draw, text):
    """The step caption: a yellow band at the top of every frame."""
    draw.rectangle((0, 0, WIDTH - 1, 44), fill=CAPTION_BG)
    f = font(19)
    w = draw.textlength(text, font=f)
    draw.text(((WIDTH - w) / 2, 11), text, font=f, fill=INK)


def status_bar(draw, y, dark):
    colour = (255, 255, 255) if dark else INK
    f = font(10)
    draw.text((10, y + 3), "12:30", font=f, fill=colour)
    draw.rectangle((WIDTH - 34, y + 5, WIDTH - 14, y + 13), outline=colour)
    draw.rectangle((WIDTH - 32, y + 7, WIDTH - 20, y + 11), fill=colour)


def heart(draw, cx, cy, r, fill):
    draw.ellipse((cx - r, cy - r, cx, cy), fill=fill)
    draw.ellipse((cx, cy - r, cx + r, cy), fill=fill)
    draw.polygon([(cx - r, cy - r // 2), (cx + r, cy - r // 2), (cx, cy + r)], fill=fill)


def share_arrow(draw, cx, cy, fill):
    draw.polygon([(cx - 12, cy + 8), (cx - 6, cy - 4), (cx + 4, cy - 4), (cx + 4, cy - 10),
                  (cx + 14, cy), (cx + 4, cy + 10), (cx + 4, cy + 4), (cx - 4, cy + 4)], fill=fill)


def video_page(draw):
    """The app's video page: a dark clip with the action column on the right."""
    top = 45
    draw.rectangle((0, top, WIDTH - 1, HEIGHT - 1), fill=(22, 24, 35))
    # The clip itself: a sky, hills and a stream.
    draw.rectangle((0, top + 24, WIDTH - 1, 330), fill=(120, 170, 210))
    draw.polygon([(0, 250), (70, 190), (150, 240), (220, 180), (279, 220), (279, 330), (0, 330)],
                 fill=(70, 120, 80))
    draw.polygon([(0, 300), (279, 280), (279, 330), (0, 330)], fill=(90, 140, 190))
    draw.ellipse((200, 95, 240, 135), fill=(250, 220, 120))
    status_bar(draw, top + 4, dark=True)
    # Action column: avatar, like, comment, share.
    x = 246
    draw.ellipse((x - 18, 170, x + 18, 206), fill=(240, 240, 240), outline=(255, 255, 255), width=2)
    heart(draw, x, 238, 13, (255, 255, 255))
    draw.text((x - 14, 254), "2.3w", font=font(11), fill=(255, 255, 255))
    draw.rounded_rectangle((x - 14, 280, x + 14, 302), radius=8, fill=(255, 255, 255))
    draw.polygon([(x - 6, 302), (x - 2, 310), (x + 2, 302)], fill=(255, 255, 255))
    draw.text((x - 10, 314), "1892", font=font(11), fill=(255, 255, 255))
    share_arrow(draw, x, 350, (255, 255, 255))
    draw.text((x - 12, 366), "分享", font=font(11), fill=(255, 255, 255))
    # Author and title.
    draw.text((12, 400), "@山野小厨", font=font(14), fill=(255, 255, 255))
    draw.text((12, 422), "今天的晚饭就在溪边做 #户外 #美食", font=font(12), fill=(230, 230, 230))
    # Bottom tab bar.
    draw.line((0, 458, WIDTH - 1, 458), fill=(60, 60, 70))
    for i, label in enumerate(("首页", "朋友", "+", "消息", "我")):
        cx = 28 + i * 56
        if label == "+":
            draw.rounded_rectangle((cx - 16, 466, cx + 16, 488), radius=6, fill=(255, 255, 255))
            draw.text((cx - 5, 465), "+", font=font(18), fill=INK)
        else:
            w = draw.textlength(label, font=font(13))
            draw.text((cx - w / 2, 468), label, font=font(13), fill=(255, 255, 255))


def frame_one():
    img = Image.new("RGB", (WIDTH, HEIGHT))
    draw = ImageDraw.Draw(img)
    video_page(draw)
    caption(draw, "第一步：点击分享")
    # Mark the share button and point at it.
    draw.ellipse((246 - 27, 350 - 26, 246 + 27, 350 + 38), outline=MARK, width=4)
    draw.line((150, 300, 212, 342), fill=MARK, width=4)
    draw.polygon([(216, 346), (198, 342), (210, 330)], fill=MARK)
    draw.rounded_rectangle((58, 276, 176, 304), radius=6, fill=MARK)
    draw.text((68, 280), "点这里分享", font=font(15), fill=(255, 255, 255))
    return img


def share_tile(draw, cx, cy, colour, label, glyph):
    draw.ellipse((cx - 21, cy - 21, cx + 21, cy + 21), fill=colour)
    w = draw.textlength(glyph, font=font(16))
    draw.text((cx - w / 2, cy - 11), glyph, font=font(16), fill=(255, 255, 255))
    w = draw.textlength(label, font=font(11))
    draw.text((cx - w / 2, cy + 26), label, font=font(11), fill=INK)


def frame_two():
    img = Image.new("RGB", (WIDTH, HEIGHT))
    draw = ImageDraw.Draw(img)
    video_page(draw)
    # Dim the page behind the sheet.
    shade = Image.new("RGB", (WIDTH, HEIGHT), (0, 0, 0))
    img = Image.blend(img, shade, 0.55)
    draw = ImageDraw.Draw(img)
    caption(draw, "第二步：选择复制链接")
    top = 268
    draw.rounded_rectangle((0, top, WIDTH - 1, HEIGHT + 20), radius=14, fill=(245, 245, 247))
    f = font(13)
    w = draw.textlength("分享给朋友", font=f)
    draw.text(((WIDTH - w) / 2, top + 10), "分享给朋友", font=f, fill=INK)
    row1 = top + 64
    share_tile(draw, 38, row1, (7, 193, 96), "微信", "微")
    share_tile(draw, 104, row1, (18, 150, 219), "QQ", "Q")
    share_tile(draw, 170, row1, (230, 162, 60), "朋友圈", "圈")
    share_tile(draw, 236, row1, (240, 90, 90), "微博", "博")
    draw.line((14, row1 + 50, WIDTH - 15, row1 + 50), fill=(220, 220, 225))
    row2 = row1 + 86
    share_tile(draw, 38, row2, (150, 150, 160), "保存本地", "存")
    share_tile(draw, 104, row2, (90, 110, 240), "复制链接", "链")
    share_tile(draw, 170, row2, (150, 150, 160), "举报", "!")
    share_tile(draw, 236, row2, (150, 150, 160), "不感兴趣", "×")
    # Mark the copy-link entry.
    draw.rounded_rectangle((104 - 34, row2 - 30, 104 + 34, row2 + 46), radius=10, outline=MARK, width=4)
    draw.text((64, HEIGHT - 28), "↑ 点“复制链接”", font=font(14), fill=MARK)
    return img


def frame_three():
    img = Image.new("RGB", (WIDTH, HEIGHT), (237, 237, 237))
    draw = ImageDraw.Draw(img)
    status_bar(draw, 49, dark=False)
    draw.rectangle((0, 68, WIDTH - 1, 104), fill=(247, 247, 247))
    draw.text((12, 76), "〈", font=font(15), fill=INK)
    w = draw.textlength("文件传输助手", font=font(15))
    draw.text(((WIDTH - w) / 2, 76), "文件传输助手", font=font(15), fill=INK)
    draw.line((0, 104, WIDTH - 1, 104), fill=(220, 220, 220))
    w = draw.textlength("12:31", font=font(10))
    draw.text(((WIDTH - w) / 2, 118), "12:31", font=font(10), fill=(150, 150, 150))
    # The pasted share text in an outgoing bubble.
    draw.rectangle((238, 140, 266, 168), fill=(90, 110, 240))
    left, top, right = 18, 140, 228
    f = font(12)
    lines = [SHARE_TEXT[0][:12], SHARE_TEXT[0][12:], SHARE_TEXT[1], SHARE_TEXT[2]]
    bottom = top + 14 + 19 * len(lines)
    draw.rounded_rectangle((left, top, right, bottom), radius=6, fill=(149, 236, 105))
    draw.polygon([(right, top + 10), (right + 7, top + 15), (right, top + 20)], fill=(149, 236, 105))
    for i, line in enumerate(lines):
        draw.text((left + 9, top + 7 + 19 * i), line, font=f, fill=INK)
    # Mark the link inside the message.
    link_y = top + 7 + 19 * 3
    link_w = draw.textlength(SHARE_TEXT[2], font=f)
    draw.rounded_rectangle((left + 4, link_y - 3, left + 14 + link_w, link_y + 18), radius=4,
                           outline=MARK, width=3)
    # From the message to the tool.
    draw.line((120, bottom + 10, 120, 312), fill=MARK, width=4)
    draw.polygon([(108, 306), (132, 306), (120, 322)], fill=MARK)
    # The tool's window, link box and button, drawn small.
    draw.rectangle((14, 330, WIDTH - 15, 452), fill=(240, 240, 240), outline=(120, 120, 120))
    draw.rectangle((15, 331, WIDTH - 16, 350), fill=(60, 100, 170))
    draw.text((22, 333), "Mirelo - 去水印去片尾", font=font(12), fill=(255, 255, 255))
    draw.text((24, 362), "抖音视频地址", font=font(11), fill=INK)
    draw.rectangle((24, 380, 190, 402), fill=(255, 255, 255), outline=(120, 120, 120))
    draw.text((28, 384), EXAMPLE_SHARE_LINK, font=font(10), fill=INK)
    draw.rounded_rectangle((198, 379, 256, 403), radius=3, fill=(225, 225, 225),
                           outline=(110, 110, 110))
    draw.text((203, 383), "解析下载", font=font(12), fill=INK)
    draw.rounded_rectangle((196, 376, 258, 406), radius=5, outline=MARK, width=3)
    draw.text((24, 418), "粘贴链接，点“解析下载”", font=font(13), fill=MARK)
    caption(draw, "第三步：粘贴到Mirelo解析下载")
    return img


def shared_palette(frames):
    """One table of at most 255 colours for all frames, so index 255 stays free."""
    sheet = Image.new("RGB", (WIDTH, HEIGHT * len(frames)))
    for i, frame in enumerate(frames):
        sheet.paste(frame, (0, HEIGHT * i))
    quantised = sheet.quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    palette = quantised.getpalette()[:255 * 3]
    palette += [0] * (255 * 3 - len(palette))
    palette += [255, 0, 255]  # index 255: the transparent index, used by no pixel
    indices = quantised.tobytes()
    size = WIDTH * HEIGHT
    return bytes(palette), [indices[i * size:(i + 1) * size] for i in range(len(frames))]


def lzw_encode(indices, min_code_size=8):
    """GIF's variable-length LZW, codes packed least significant bit first."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, width):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += width
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def fresh_table():
        return {bytes([i]): i for i in range(clear)}

    table = fresh_table()
    next_code = end + 1
    width = min_code_size + 1
    emit(clear, width)
    prefix = b""
    for value in indices:
        candidate = prefix + bytes([value])
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table = fresh_table()
            next_code = end + 1
            width = min_code_size + 1
        prefix = bytes([value])
    if prefix:
        emit(table[prefix], width)
    emit(end, width)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def build_gif(palette, frames):
    out = bytearray(b"GIF89a")
    # Logical screen: global table present, 8 bits of colour resolution, 2^(7+1) entries.
    out += struct.pack("<HHBBB", WIDTH, HEIGHT, 0xF7, 0, 0)
    out += palette
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\x00"
    for pixels, delay in zip(frames, DELAYS):
        assert TRANSPARENT_INDEX not in pixels
        # Disposal 1 (leave in place) in bits 2-4, transparency flag in bit 0.
        out += b"\x21\xF9\x04" + struct.pack("<BHB", (1 << 2) | 1, delay, TRANSPARENT_INDEX) + b"\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, WIDTH, HEIGHT, 0)
        out.append(8)
        out += sub_blocks(lzw_encode(pixels))
    out += b"\x3B"
    return bytes(out)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "guide.gif")
    palette, frames = shared_palette([frame_one(), frame_two(), frame_three()])
    data = build_gif(palette, frames)
    with open(target, "wb") as f:
        f.write(data)
    print(f"{target}: {len(data)} bytes")


if __name__ == "__main__":
    main()
