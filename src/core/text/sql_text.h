#pragma once

#include <string>
#include <string_view>

namespace kov::core {

// "(" + str1 + ") and (" + str2 + ")", or the non-empty one alone.
std::string SQLAnd(std::string_view str1, std::string_view str2);

// The value of a text quoted with quoteChar: the opening quote is skipped, a
// doubled quote gives one, and the first lone quote ends the value.
std::string UnQuotedStr(std::string_view srcString, char16_t quoteChar);
// The text in single quotes, each single quote inside doubled.
std::string QuotedStr(std::string_view s);

// Makes round and square brackets pair up: each closer becomes the one the
// innermost open bracket needs (a blank when none is open) and missing
// closers are appended, innermost first. Quoting is not considered.
std::string Bracketsfixed(std::string_view aStr);

}  // namespace kov::core
