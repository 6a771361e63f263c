#!/usr/bin/env bash
# Renders pagegatherer.svg into the PNG sizes the desktop's icon themes and
# the window use. The PNGs are kept in the repository so that a build needs
# no SVG renderer; run this again after changing the SVG (needs rsvg-convert,
# Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" pagegatherer.svg -o "pagegatherer-$size.png"
done
