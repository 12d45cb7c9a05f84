#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kov::core {

class TStringList;

// Phonetic codes of names: a word codes as its first letter and three digits
// (American Soundex digits; equal digits collapse even across vowels, "0000"
// for a word without letters). A key is split into words at blanks and
// control characters; a double-quoted part is one word.

std::string Soundex(std::string_view word);

// The word code of each word of the key, in order.
std::unique_ptr<TStringList> FillSndExSL(std::string_view key);

// The first word's code, then for every later word its initial and "000".
std::string QxSoundex(std::string_view aKey);
// The same over the word codes sorted ignoring case.
std::string QxAlphaSoundex(std::string_view aKey);
// QxSoundex with the zeros of the last word's code as "%" (they survive only
// for a one-word key). likeChars is accepted and not used.
std::string QxSoundexPartialLike(std::string_view aKey, std::string_view likeChars = "%");

bool QxSoundexMatch(std::string_view aKey, std::string_view aKey2);
bool QxAlphaSoundexMatch(std::string_view aKey, std::string_view aKey2);
// The key code of aKey2 begins with the partial pattern of aKey.
bool QxSoundexPartialMatch(std::string_view aKey, std::string_view aKey2);
// Every word of subKey but the last is found (once) among the words of
// fullKey by code; the last one's code, without its zeros, must equal one of
// fullKey's codes.
bool QxAlphaSoundexPartialMatch(std::string_view subKey, std::string_view fullKey);

}  // namespace kov::core
