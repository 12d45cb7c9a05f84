/*
 * Measures text with one shared FreeType face and uses the widths to size and break text for web
 * pages. The font object loads on first use and works under a lock; the functions above it add the
 * rules for blank text, filling lines and cutting words. The plain width function lets errors
 * through, while the others log them and return a fallback.
 */
#include "webctl/text_measure/text_measure.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "core/text/web_encoding.h"
#include "server/settings/server_globals.h"
#include "webctl/script_helpers/script_helpers.h"

namespace kov::webctl {
namespace {

// The measuring font, loaded on first use and kept for the process. A face
// is not safe for two threads at once, so measuring is serialised; it
// takes microseconds for a label.
class TMeasureFont {
 public:
  ~TMeasureFont() {
    // The face belongs to the library and has to be released before it.
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }

  int Width(std::string_view text, int pixelHeight) {
    // The lock also covers loading, so two first callers cannot both open the font.
    std::lock_guard<std::mutex> lock(mutex_);
    Load();
    // The size is set on every call because the shared face keeps the height of the previous one.
    // A width of 0 means the same as the height.
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelHeight)) != 0)
      throw std::runtime_error("the measuring font has no size of " + std::to_string(pixelHeight) +
                               " pixels");
    long width = 0;
    for (char32_t c : CodePoints(text)) {
      // A character that fails to load adds no width. One the font lacks is loaded as its
      // missing-character glyph and does count.
      if (FT_Load_Char(face_, c, FT_LOAD_DEFAULT) != 0) continue;
      width += face_->glyph->advance.x;
    }
    // Advances are in 64ths of a pixel, and adding 32 rounds to the nearest: 700 becomes 732 >> 6
    // = 11.
    return static_cast<int>((width + 32) >> 6);
  }

 private:
  void Load() {
    if (face_ != nullptr) return;
    // The library is kept when the font then fails to open, so a later call retries just the font.
    if (library_ == nullptr && FT_Init_FreeType(&library_) != 0)
      throw std::runtime_error("FreeType cannot start");
    if (FT_New_Face(library_, kMeasureFontFile, 0, &face_) != 0) {
      face_ = nullptr;
      throw std::runtime_error(std::string("the measuring font \"") + kMeasureFontFile +
                               "\" cannot be loaded (Debian package fonts-dejavu-core)");
    }
  }

  // The code points of UTF-8 text; a byte that starts no valid sequence
  // counts as U+FFFD.
  static std::vector<char32_t> CodePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
      const auto b = static_cast<unsigned char>(text[i]);
      // The top bits of the first byte tell how many bytes follow; -1 marks a byte that cannot
      // start a sequence. For C3 A9 one byte follows: 3 from the first, then (3 << 6) | 0x29 =
      // 233, which is U+00E9.
      int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
      char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
      bool valid = extra >= 0 && i + static_cast<size_t>(extra < 0 ? 0 : extra) < text.size();
      for (int k = 1; valid && k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        if ((next & 0xC0) != 0x80) valid = false;
        c = (c << 6) | (next & 0x3F);
      }
      if (!valid) {
        out.push_back(0xFFFD);
        // One byte is skipped, not the whole supposed sequence, so C3 41 gives U+FFFD and then A.
        ++i;
        continue;
      }
      out.push_back(c);
      i += static_cast<size_t>(extra) + 1;
    }
    return out;
  }

  std::mutex mutex_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

TMeasureFont& MeasureFont() {
  // C++ initialises a function's static once, even with several threads calling. The font file is
  // not opened until the first measurement.
  static TMeasureFont font;
  return font;
}

void LogMeasureError(const std::string& text) {
  // Without server globals the message is dropped.
  if (server::TKovServerGlobals* globals = server::ServerGlobals()) globals->LogError(text);
}

// The words of a text split at blanks as the string list's delimited text
// (blanks and control characters separate; a double-quoted run is one word).
core::TStringList WordsOf(std::string_view text) {
  core::TStringList words;
  words.SetDelimiter(u' ');
  words.SetQuoteChar(u'"');
  words.SetStrictDelimiter(false);
  words.SetDelimitedText(text);
  return words;
}

}  // namespace

int MeasureTextWidth(std::string_view text, int pixelHeight) {
  return MeasureFont().Width(text, pixelHeight);
}

int GetWebStringWidth(std::string_view text) {
  int result = 1;
  try {
    if (!core::Trim(text).empty()) result = MeasureTextWidth(text, kMeasureFontHeight);
  } catch (const std::exception& e) {
    LogMeasureError(std::string("Exception width of string: ") + e.what());
  }
  return result;
}

int GetWebStringHeight(std::string_view text, int widthLimit, int fontHeight) {
  int lines = 1;
  try {
    const core::TStringList words = WordsOf(GetGridString(text));
    int lineWidth = 0;
    for (int32_t i = 0; i < words.Count(); ++i) {
      // Decoding first makes an entity such as &amp;amp; count as the one character the browser
      // shows.
      int w = MeasureTextWidth(core::HTMLDecode(words[i]), fontHeight);
      if (w > widthLimit) w = widthLimit;
      lineWidth += w;
      if (lineWidth > widthLimit) {
        lineWidth = w;
        ++lines;
      }
    }
  } catch (const std::exception& e) {
    LogMeasureError(std::string("Exception width of string: ") + e.what());
  }
  return (fontHeight - 3) * lines + 3;
}

std::string GetWidthString(std::string_view text, int widthLimit) {
  std::string result;
  try {
    if (core::Trim(text).empty()) return result;
    core::TStringList words = WordsOf(text);
    for (int32_t i = 0; i < words.Count(); ++i) {
      const std::string word = words[i];
      // The word is measured before it is encoded, so entities do not inflate its width.
      if (MeasureTextWidth(word, kMeasureFontHeight) <= widthLimit) {
        words.Put(i, core::HTMLEncode(word));
        continue;
      }
      std::string pieces;
      std::string piece;
      for (size_t at = 0; at < word.size();) {
        // One character: a UTF-8 sequence is never cut.
        size_t len = 1;
        while (at + len < word.size() && (static_cast<unsigned char>(word[at + len]) & 0xC0) == 0x80)
          ++len;
        piece += word.substr(at, len);
        at += len;
        // The test follows the append, so each piece has at least one character and the loop moves
        // on even with a tiny limit. At limit 50, characters 20 wide are cut after the third, at
        // 60.
        if (MeasureTextWidth(piece, kMeasureFontHeight) >= widthLimit) {
          pieces += (pieces.empty() ? "" : "<BR>") + core::HTMLEncode(piece);
          piece.clear();
        }
      }
      // A word that gets here is wider than the limit, so at least one cut was made and pieces is
      // not empty.
      words.Put(i, pieces + "<BR>" + core::HTMLEncode(piece));
    }
    result = std::string(core::Trim(words.DelimitedText()));
  } catch (const std::exception& e) {
    LogMeasureError(std::string("Exception getting width of string: ") + e.what());
  }
  return result;
}

}  // namespace kov::webctl
