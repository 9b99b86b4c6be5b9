#!/usr/bin/env bash
# Makes the small media files in this folder with Debian's encoders, as the file hosts' own encoders
# write them: ffmpeg with x264 and x265, LAME, ImageMagick (libjpeg, libpng), cwebp and heif-enc.
# The files are committed; the tests read them and need none of the encoders. Run it again only to
# change what is covered, then commit the files it writes:
#   bash scripts/need media && bash tests/data/media/make_media.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
# A tenth of a second or so of a moving test picture, 64x36 (even sides, as x264 and x265 want).
picture=(-f lavfi -i testsrc2=size=64x36:rate=10 -t 0.3 -pix_fmt yuv420p)
# No encoder name or time in the files, so that making them again changes only what changed.
plain=(-map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact)

# MP4: the movie box before its data (as a web server wants it), after it (as a camera writes it),
# in fragments (as a live encoder writes it); and H.265, as the service's 1080p renditions are.
"${ff[@]}" "${picture[@]}" -c:v libx264 -preset ultrafast "${plain[@]}" -movflags +faststart \
  "$here/mp4_moov_first.mp4"
"${ff[@]}" "${picture[@]}" -c:v libx264 -preset ultrafast "${plain[@]}" "$here/mp4_moov_last.mp4"
"${ff[@]}" "${picture[@]}" -c:v libx264 -preset ultrafast -g 1 "${plain[@]}" \
  -movflags +frag_keyframe+empty_moov+default_base_moof "$here/mp4_fragmented.mp4"
"${ff[@]}" "${picture[@]}" -c:v libx265 -preset ultrafast -x265-params log-level=error -tag:v hvc1 \
  "${plain[@]}" -movflags +faststart "$here/mp4_h265.mp4"

# M4A: AAC in an MP4 file, as the service's music is.
"${ff[@]}" -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.3 -c:a aac -b:a 32k "${plain[@]}" \
  -movflags +faststart "$here/audio.m4a"

# MP3 with LAME: constant bit rate with an ID3v2 tag; variable bit rate with an ID3v1 tag; MPEG-2
# (22.05 kHz) without any tag. LAME starts each with its Xing/Info frame, when the first frame has room
# for it: the bit rates are high enough for that.
"${ff[@]}" -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.3 -ac 1 tone44.wav
"${ff[@]}" -f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.3 -ac 1 tone22.wav
lame --quiet -b 64 --resample 44.1 --id3v2-only --tt "Mirelo" --ta "Test" tone44.wav "$here/cbr_id3v2.mp3"
lame --quiet -V 7 --resample 44.1 --id3v1-only --tt "Mirelo" --ta "Test" tone44.wav "$here/vbr_id3v1.mp3"
lame --quiet -b 64 --resample 22.05 tone22.wav "$here/mpeg2_untagged.mp3"

# Still pictures from one 24x16 picture (no time or text chunks in the PNGs).
convert -size 24x16 gradient:red-blue -strip source.png
convert source.png -strip -quality 80 -interlace none "$here/baseline.jpg"
convert source.png -strip -quality 80 -interlace JPEG "$here/progressive.jpg"
convert -size 12x8 gradient:black-white -strip -depth 16 \
  -define png:exclude-chunks=date,time PNG48:"$here/deep16.png"
cwebp -quiet -q 50 source.png -o "$here/lossy.webp"
cwebp -quiet -lossless source.png -o "$here/lossless.webp"
heif-enc --quality 50 source.png -o "$here/still.heic" >/dev/null

# A JPEG followed by a second JPEG, as phones store an HDR photo with its gain map (Multi-Picture
# Format): the first image's end marker is not the file's end.
convert -size 12x8 gradient:white-black -strip -quality 70 -colorspace Gray gainmap.jpg
cat "$here/baseline.jpg" gainmap.jpg >"$here/jpeg_with_gain_map.jpg"

ls -l "$here"
