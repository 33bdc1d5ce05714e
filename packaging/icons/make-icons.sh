#!/usr/bin/env bash
# Draws the program's icon: the scalable SVG and the PNG sizes for the hicolor
# theme, from one set of shapes (a filled-in form sheet with a red seal), so the
# pictures always match. Needs ImageMagick; run it after changing a shape and
# commit the results.
set -euo pipefail
cd "$(dirname "$0")"
id=org.ondrevel.Ondrevel

# The shapes on a 256 x 256 canvas.
sheet="roundrectangle 48,20 208,236 14,14"
header="roundrectangle 48,20 208,70 14,14"
header_fill="rectangle 48,56 208,70"
lines=("line 72,96 184,96" "line 72,122 184,122" "line 72,148 150,148" "line 72,174 132,174")
star="polygon 172,172 177,185 191,185 180,193 184,206 172,198 160,206 164,193 153,185 167,185"

cat > "$id.svg" <<SVG
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <rect x="52" y="26" width="160" height="216" rx="14" fill="#000000" fill-opacity="0.25"/>
  <rect x="48" y="20" width="160" height="216" rx="14" fill="#ffffff" stroke="#8a9bb0" stroke-width="4"/>
  <rect x="48" y="20" width="160" height="50" rx="14" fill="#1f5fa8"/>
  <rect x="48" y="56" width="160" height="14" fill="#1f5fa8"/>
  <g stroke="#9aa5b1" stroke-width="8" stroke-linecap="round">
    <line x1="72" y1="96" x2="184" y2="96"/>
    <line x1="72" y1="122" x2="184" y2="122"/>
    <line x1="72" y1="148" x2="150" y2="148"/>
    <line x1="72" y1="174" x2="132" y2="174"/>
  </g>
  <circle cx="172" cy="190" r="32" fill="none" stroke="#d22b2b" stroke-width="7"/>
  <polygon points="172,172 177,185 191,185 180,193 184,206 172,198 160,206 164,193 153,185 167,185" fill="#d22b2b"/>
</svg>
SVG

draw=(-fill '#00000040' -stroke none -draw "roundrectangle 52,26 212,242 14,14"
      -fill white -stroke '#8a9bb0' -strokewidth 4 -draw "$sheet"
      -fill '#1f5fa8' -stroke none -draw "$header" -draw "$header_fill"
      -fill none -stroke '#9aa5b1' -strokewidth 8)
for l in "${lines[@]}"; do draw+=(-draw "$l"); done
draw+=(-fill none -stroke '#d22b2b' -strokewidth 7 -draw "circle 172,190 204,190"
       -fill '#d22b2b' -stroke none -draw "$star")

convert -size 256x256 xc:none "${draw[@]}" "png32:$id-256.png"
for size in 128 64 48 32; do
  convert "$id-256.png" -resize "${size}x${size}" "png32:$id-$size.png"
done
