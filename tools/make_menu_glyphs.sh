#!/bin/sh
# Redraws the glyph table of the engine's menu bar font from DejaVu Sans (fonts-dejavu-core)
# with ImageMagick: one 12 x 14 alpha cell per character from 32 to 126 and from 160 to 255
# (ISO-8859-1, the engine's text), baseline on row 11.
#   tools/make_menu_glyphs.sh > engine/OS/Linux/Application/VemoLnxMenuGlyphs.h
set -eu
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
cat <<'HEAD'
// The glyphs of the menu bar's font: DejaVu Sans at 11 pixels, one 12 x 14 alpha cell per
// character from 32 (space) to 126, then one per character from 160 to 255 (ISO-8859-1), the
// baseline on row 11. Made by tools/make_menu_glyphs.sh.
#pragma once

#include <cstdint>

inline constexpr int vrc_LnxMenuGlyphWidth = 12;
inline constexpr int vrc_LnxMenuGlyphHeight = 14;
inline constexpr int vrc_LnxMenuGlyphFirst = 32;
inline constexpr int vrc_LnxMenuGlyphLatin1First = 160;  // its glyph follows that of 126
inline constexpr int vrc_LnxMenuGlyphCount = 95 + 96;

inline constexpr uint8_t vrc_LnxMenuGlyphs[vrc_LnxMenuGlyphCount][vrc_LnxMenuGlyphHeight * vrc_LnxMenuGlyphWidth] = {
HEAD
for c in $(seq 32 126) $(seq 160 255); do
    ch=$(printf "\\$(printf '%03o' $c)" | iconv -f ISO-8859-1 -t UTF-8)
    # A leading backslash or at sign would be read by ImageMagick as an escape or a file name.
    case "$ch" in '\') text='\\' ;; '@') text='\@' ;; '%') text='%%' ;; *) text="$ch" ;; esac
    printf '    {'
    convert -size 12x14 xc:black -fill white -font "$font" -pointsize 11 -annotate +1+11 "$text" -depth 8 gray:- |
        od -An -tu1 -v | tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /, /g'
    printf '},  // %d\n' $c
done
echo '};'
