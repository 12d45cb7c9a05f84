#pragma once

#include <cstdint>
#include <string>

namespace kov::core {

// An 8-bit text together with the code page its bytes are in. Code page 1200
// marks a text whose characters are two bytes wide (UTF-16LE bytes); code
// page 0 stands for the process's default code page (DefaultAnsiCodePage).
struct TCodePageString {
  std::string Bytes;
  uint16_t CodePage = 0;
};

// Flag of KOCharFromWChar: characters without an exact equivalent become the
// default character instead of a best-fit look-alike.
inline constexpr uint32_t WC_NO_BEST_FIT_CHARS = 0x400;

// Wide-to-multibyte conversion of srcChars UTF-16 units (-1: up to and
// including a terminating 0) into codePage (0: DefaultAnsiCodePage), through
// the code-page layer (platform/code_page.h) with its best-fit look-alikes
// unless flags forbid them. With destBytes 0 it only returns the number of
// bytes needed; otherwise it writes at most destBytes bytes and returns the
// count written, or 0 when they do not fit. 0 also for a code page the layer
// does not know or no input. *usedDefaultChars (when given) tells whether a
// character (a lone surrogate among them) had to become the default
// character "?".
int32_t KOCharFromWChar(char* charDest, int32_t destBytes, const char16_t* wcharSource,
                        int32_t srcChars, uint32_t codePage, bool* usedDefaultChars,
                        uint32_t flags);

// Re-tags s with codePage, converting its bytes when convert is set (best-fit
// look-alikes allowed). True when every character had an exact equivalent.
// An empty text or one already in codePage is left alone; a text that cannot
// be converted (unknown code page) is left as it was and gives false.
bool KOSetCodePage(TCodePageString& s, uint16_t codePage, bool convert);

}  // namespace kov::core
