#pragma once

#include <string>
#include <string_view>

// Text measured on the server in the page font before the browser sees it:
// the width of a text, the height a text needs wrapped into a width, and a
// text broken into lines that fit a width. Measured with FreeType in the
// DejaVu Sans font of Debian's fonts-dejavu-core (the measuring font) at a
// pixel height; each glyph's hinted advance, no kerning.
namespace kov::webctl {

// Where the measuring font lives.
inline constexpr char kMeasureFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr int kMeasureFontHeight = 18;

// The width in pixels of the UTF-8 text at height 18; 1 for a text that is
// empty or blank, or when it cannot be measured (logged).
int GetWebStringWidth(std::string_view text);
// The height in pixels the text needs wrapped at blanks into lines of at
// most widthLimit pixels, in a font of fontHeight pixels: (fontHeight - 3)
// a line, plus 3. A word wider than the limit counts as the limit.
int GetWebStringHeight(std::string_view text, int widthLimit, int fontHeight);
// The text as HTML, each word HTML-encoded; a word wider than widthLimit is
// cut into pieces joined by "<BR>" (a piece holds the character that made
// it reach the limit). Empty for a text that is empty or blank.
std::string GetWidthString(std::string_view text, int widthLimit);

// The width in pixels of the UTF-8 text at a pixel height. Raises
// std::runtime_error when the font cannot be loaded.
int MeasureTextWidth(std::string_view text, int pixelHeight);

}  // namespace kov::webctl
