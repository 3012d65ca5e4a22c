#!/bin/sh
# Draws the program's pictures with ImageMagick: the main window's background,
# the nine toolbar pictures and the two button pictures. Run from this folder.
set -e
S='-size 26x26 xc:none'

# Background: pale grey with a faint diagonal lattice, 800x600.
convert -size 40x40 xc:'#ECECEC' -stroke '#E2E2E2' -strokewidth 1 -draw 'line 0,0 40,40' \
  -draw 'line 40,0 0,40' -fill '#E6E6E6' -stroke none -draw 'polygon 20,14 26,20 20,26 14,20' tile.tmp.png
convert -size 800x600 tile:tile.tmp.png -depth 8 fundo.png
rm -f tile.tmp.png

# Buttons (16x16): Pesquisar (magnifier), Fechar (red cross).
convert -size 16x16 xc:none -fill '#DDEEFF' -stroke '#1F4E9A' -strokewidth 2 -draw 'circle 6,6 6,1.5' \
  -stroke '#7A4A12' -strokewidth 3 -draw 'line 9.5,9.5 14,14' pesquisar.png
convert -size 16x16 xc:none -fill '#D83A2E' -stroke '#8E1E16' -strokewidth 1 -draw 'circle 7.5,7.5 7.5,0.5' \
  -stroke white -strokewidth 2 -draw 'line 4.5,4.5 10.5,10.5' -draw 'line 10.5,4.5 4.5,10.5' fechar.png

# Toolbar (26x26 on 33x33 buttons).
convert $S -fill '#6B6B6B' -draw 'rectangle 12,10 14,25' -fill '#1E6B3A' -stroke '#0E3D20' \
  -draw 'roundrectangle 2,3 24,11 2,2' -stroke none -fill white -draw 'rectangle 5,6 21,7' \
  -fill '#555555' -draw 'rectangle 8,24 18,25' logradouro.png
convert $S -stroke '#5A2D0C' -fill '#E8B04A' -draw 'polygon 1,14 6,9 11,14' -draw 'rectangle 2,14 10,22' \
  -fill '#D9653B' -draw 'polygon 9,11 15,5 21,11' -draw 'rectangle 10,11 20,22' -fill '#E8B04A' \
  -draw 'polygon 17,15 21,11 25,15' -draw 'rectangle 18,15 24,22' -stroke none -fill '#5A2D0C' \
  -draw 'rectangle 14,16 16,22' -fill '#3C8D2F' -draw 'rectangle 0,23 25,25' bairro.png
convert $S -fill white -stroke '#1F4E9A' -draw 'roundrectangle 1,5 24,20 2,2' -stroke none -fill '#1F4E9A' \
  -font DejaVu-Sans-Bold -pointsize 8 -draw "text 3,16 'CEP'" -fill '#D83A2E' -draw 'rectangle 19,12 22,13' cep.png
convert $S -fill '#8FA7C4' -stroke '#2D3E55' -draw 'rectangle 7,2 19,24' -stroke none -fill '#F4F0C0' \
  -draw 'rectangle 9,4 11,6' -draw 'rectangle 15,4 17,6' -draw 'rectangle 9,9 11,11' -draw 'rectangle 15,9 17,11' \
  -draw 'rectangle 9,14 11,16' -draw 'rectangle 15,14 17,16' -fill '#2D3E55' -draw 'rectangle 12,19 14,24' \
  -fill '#555555' -draw 'rectangle 3,24 23,25' grandeusuario.png
convert $S -fill '#F2E6CF' -stroke '#6A4A2A' -draw 'rectangle 3,10 23,24' -fill '#B33A2B' \
  -draw 'polygon 1,11 13,3 25,11' -fill '#FFD23F' -stroke '#1F4E9A' -draw 'rectangle 8,13 18,19' \
  -draw 'polyline 8,13 13,17 18,13' -stroke none -fill '#6A4A2A' -draw 'rectangle 11,20 15,24' unidadeoperacional.png
convert $S -fill '#E3A82B' -stroke '#7A5510' -draw 'roundrectangle 3,3 22,23 2,2' -stroke none -fill '#3A2A0A' \
  -draw 'rectangle 7,8 18,10' -fill white -draw 'rectangle 9,14 16,18' -fill '#7A5510' -draw 'rectangle 11,15 14,17' caixapostal.png
convert $S -fill '#C9D7E6' -stroke '#33506E' -draw 'rectangle 1,4 24,22' -fill '#E3A82B' -stroke '#7A5510' \
  -draw 'rectangle 3,6 8,12' -draw 'rectangle 10,6 15,12' -draw 'rectangle 17,6 22,12' \
  -draw 'rectangle 3,14 8,20' -draw 'rectangle 10,14 15,20' -draw 'rectangle 17,14 22,20' cpc.png
convert $S -fill '#FFFFFF' -stroke '#1F4E9A' -draw 'rectangle 2,9 23,16' -draw 'line 6,9 6,12' \
  -draw 'line 10,9 10,12' -draw 'line 14,9 14,12' -draw 'line 18,9 18,12' -stroke '#D83A2E' -strokewidth 2 \
  -draw 'polyline 4,5 2,5 2,20 4,20' -draw 'polyline 21,5 23,5 23,20 21,20' faixacep.png
convert $S -fill '#B07A40' -stroke '#5A3A14' -draw 'rectangle 3,3 13,23' -fill '#5A3A14' -draw 'circle 11,13 11,12' \
  -stroke '#2E8B3A' -strokewidth 3 -draw 'line 14,13 22,13' -strokewidth 1 -fill '#2E8B3A' \
  -draw 'polygon 19,8 25,13 19,18' sair.png
