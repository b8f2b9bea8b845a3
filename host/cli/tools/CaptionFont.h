// A small built-in bitmap font for the contact sheet's captions: 5 x 7 pixel glyphs of printable
// ASCII, drawn one pixel apart.
#ifndef HOST_CAPTION_FONT_H
#define HOST_CAPTION_FONT_H

#include <Bitmap.h>

#include <string>
#include <vector>

namespace host {

const int32 kGlyphWidth = 5;
const int32 kGlyphHeight = 7;
// From one character's left edge to the next's.
const int32 kGlyphAdvance = kGlyphWidth + 1;

// `text` broken at spaces into at most `maxLines` lines of at most `columns` characters; what
// does not fit ends the last line with "...". A character outside printable ASCII (a byte of
// UTF-8 after its first) counts as one '?'.
std::vector<std::string> caption_lines(const std::string& text, size_t columns, size_t maxLines);

// Draws `line` into `bitmap` (B_RGB32) with its first glyph's top-left corner at (left, top),
// in `color`; pixels outside the bitmap are left out.
void draw_text(BBitmap& bitmap, int32 left, int32 top, const std::string& line, uint32 color);

}  // namespace host

#endif
