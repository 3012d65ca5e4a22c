#!/bin/sh
# Draws the program's icon with ImageMagick at the hicolor theme's usual
# sizes: a blue tile with a white envelope and the yellow CEP label, drawn
# large and scaled down so every size is smooth. Run from this folder.
set -e
convert -size 1024x1024 xc:none \
  -fill '#1F4E9A' -draw 'roundrectangle 48,48 976,976 160,160' \
  -fill white -stroke '#0E2F66' -strokewidth 20 -draw 'roundrectangle 176,288 848,736 40,40' \
  -fill none -stroke '#0E2F66' -strokewidth 28 -draw 'polyline 196,312 512,560 828,312' \
  -stroke none -fill '#F2B705' -draw 'roundrectangle 520,600 936,888 56,56' \
  -fill '#0E2F66' -font DejaVu-Sans-Bold -pointsize 190 -draw "text 548,820 'CEP'" \
  master.tmp.png
for size in 16 22 24 32 48 64 128 256; do
  convert master.tmp.png -filter Lanczos -resize ${size}x${size} -strip -depth 8 zelvaro-${size}.png
done
rm -f master.tmp.png
