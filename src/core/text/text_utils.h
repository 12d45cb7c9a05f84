#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/char_set.h"

// Splitting, joining and small value helpers shared by the data, entity and
// web layers. Positions are 1-based UTF-16 code-unit positions.
namespace kov::core {

class TStringList;

inline constexpr double FloatTolerance = 1e-6;
inline constexpr double DTTolerance = 2.0 / 86400;  // two seconds in days
inline constexpr int32_t DTToleranceSecs = 2;
inline constexpr double repdt = 1.0 / 86400;  // one second in days
inline constexpr int32_t CharWidth = 2;       // bytes per character

using PString = std::string*;
inline PString PStr(std::string& s) { return &s; }
using intUtilArray = std::vector<int32_t>;

// Clears strings and fills it with the items of input separated by delimiter
// (and by runs of characters 1 to 32); double-quoted items stay whole, a
// delimiter at the very end adds an empty item. The list's own delimiter
// settings are left as they are.
void Split(char16_t delimiter, std::string_view input, TStringList& strings);

// The items of Split as integers, -1 for an item that is not one.
intUtilArray strToIntArray(std::string_view str, char16_t delim);

// Reads one token per target: delimiters are skipped, then the characters up
// to the next delimiter go to the token. False when a token came out empty.
// Characters above 255 never delimit; text after the last token is ignored.
bool XTokensviaDelimitedStr(std::string_view str, const TCharSet& delimiterSet,
                            const std::vector<PString>& tokens);

// The strings joined as comma text: items holding a character 1 to 32, a
// double quote or a comma are double-quoted with inner quotes doubled; a
// single empty item alone gives "".
std::string CommaTextstrArray(const std::vector<std::string>& strings);

// Splits at the first separator that is not doubled; a doubled separator
// before it stands for one. The separator itself is dropped.
void SplitAttributeNameToFirstSeparator(std::string_view aAttrName, std::string& aLeftPart,
                                        std::string& aRightPart, char16_t aSeparator);
// Doubles every aEscChar of the text up to its first code-0 character: the
// inverse of the doubling rule above.
std::string TransformAttributeName(std::string_view aAttrName, char16_t aEscChar);

// Appends characters startPos to min(endPos, length) of fullSrc to dest.
void AppendStringSegment(std::string& dest, std::string_view fullSrc, int32_t startPos,
                         int32_t endPos);

// Every occurrence of from (non-empty) replaced by to, left to right;
// replaced text is not searched again.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// The same with ASCII letters compared without case; an empty from replaces
// nothing.
std::string ReplaceAllNoCase(std::string_view text, std::string_view from, std::string_view to);

// Replaces each escaped "\r\n" (four characters) by the escaped "\n".
std::string ReplaceCRLFWithLF(std::string_view str);

bool DoubleEqual(double alhs, double arhs, double aEps);

// Milliseconds of a monotonic clock, wrapping at 2^32.
uint32_t GetTickCount();
// Ticks from lastTickCount to now; across the wrap the result is one less
// than the modular difference, as callers have always measured it.
uint32_t GetTicksPassedSince(uint32_t lastTickCount, uint32_t now);
uint32_t GetTicksPassedSince(uint32_t lastTickCount);

// Creates the directory; any failure is ignored.
void ExceptmkDir(const std::string& directory);

}  // namespace kov::core
