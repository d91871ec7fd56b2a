// Fitting the text of a message box to the screen: words too wide for a line (a path, a
// stored name) are broken onto several lines, and words so long that they would take too
// many lines are shortened in their middle. Internal to the class library; the Win32 backend
// measures with the box's font, tests with widths of their own.
#pragma once

#include <functional>

#include "classlib/System.h"

namespace textfit {

// The width of one character of the 8-bit code page, in pixels.
using TCharWidth = std::function<int(unsigned char)>;

// The text with every word (a run of characters between blanks and line breaks) that is wider
// than maxWidth broken onto lines of at most maxWidth: after a "\" or "/" where such a break
// still fills half a line, elsewhere where the width runs out. A word wider than maxLines
// lines first loses its middle to "...", keeping its beginning and its last part (the file's
// name, from its last "\" or "/" on) where that part leaves room for a beginning. Blanks,
// line breaks and words that fit stay as they are, so that a text that fits comes back
// unchanged. A maxWidth or maxLines below 1 is taken as 1.
AnsiString BreakLongWords(const AnsiString& text, int maxWidth, int maxLines, const TCharWidth& charWidth);

} // namespace textfit
