/*
 * Turns names into phonetic codes and compares keys by them. A key passes through FillSndExSL,
 * which replaces each word by its code in an unsorted list; the key functions may sort or edit
 * that list before JoinKeyCodes makes one string of it. The match functions compare such strings,
 * except the alphabetic partial match, which searches the two code lists directly.
 */
#include "core/text/soundex.h"

#include <algorithm>

#include "core/text/string_list.h"
#include "core/text/text_utils.h"

namespace kov::core {

namespace {

//                                  ABCDEFGHIJKLMNOPQRSTUVWXYZ
constexpr std::string_view kDigits = "01230120022455012623010202";

// Joins the codes: the first whole, each later one re-coded (initial + "000").
std::string JoinKeyCodes(const TStringList& codes) {
  if (codes.Count() == 0) return {};
  std::string out = codes[0];
  // Coding a code again keeps its letter and skips its digits, which are not letters, so S530
  // becomes S000.
  for (int32_t i = 1; i < codes.Count(); ++i) out.append(" ").append(Soundex(codes[i]));
  return out;
}

}  // namespace

std::string Soundex(std::string_view word) {
  std::string code;
  char last = 0;  // no digit appended yet
  for (char c : word) {
    if (code.size() == 4) break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') continue;  // multi-byte UTF-8 bytes are skipped too
    if (code.empty()) {
      code += c;
      continue;
    }
    const char digit = kDigits[c - 'A'];
    // The last digit outlives skipped letters: in "banana" the first N adds 5, the second N is
    // dropped, and the padding below gives B500.
    if (digit == '0' || digit == last) continue;
    code += digit;
    last = digit;
  }
  if (code.empty()) return "0000";
  code.resize(4, '0');
  return code;
}

std::unique_ptr<TStringList> FillSndExSL(std::string_view key) {
  auto codes = std::make_unique<TStringList>();
  Split(u' ', key, *codes);
  for (int32_t i = 0; i < codes->Count(); ++i) codes->Put(i, Soundex((*codes)[i]));
  return codes;
}

std::string QxSoundex(std::string_view aKey) { return JoinKeyCodes(*FillSndExSL(aKey)); }

std::string QxAlphaSoundex(std::string_view aKey) {
  auto codes = FillSndExSL(aKey);
  // Ordering the codes first makes keys with the same words in a different order give the same
  // result.
  codes->Sort();
  return JoinKeyCodes(*codes);
}

std::string QxSoundexPartialLike(std::string_view aKey, std::string_view /*likeChars*/) {
  auto codes = FillSndExSL(aKey);
  if (codes->Count() > 0) {
    const int32_t lastIndex = codes->Count() - 1;
    std::string last = (*codes)[lastIndex];
    std::replace(last.begin(), last.end(), '0', '%');
    codes->Put(lastIndex, last);
  }
  return JoinKeyCodes(*codes);
}

bool QxSoundexMatch(std::string_view aKey, std::string_view aKey2) {
  return QxSoundex(aKey) == QxSoundex(aKey2);
}

bool QxAlphaSoundexMatch(std::string_view aKey, std::string_view aKey2) {
  return QxAlphaSoundex(aKey) == QxAlphaSoundex(aKey2);
}

bool QxSoundexPartialMatch(std::string_view aKey, std::string_view aKey2) {
  const std::string pattern = QxSoundexPartialLike(aKey);
  if (pattern.empty()) return false;
  return QxSoundex(aKey2).starts_with(pattern);
}

bool QxAlphaSoundexPartialMatch(std::string_view subKey, std::string_view fullKey) {
  auto sub = FillSndExSL(subKey);
  auto full = FillSndExSL(fullKey);
  if (sub->Count() == 0) return true;
  const int32_t lastIndex = sub->Count() - 1;
  for (int32_t i = 0; i < lastIndex; ++i) {
    const int32_t at = full->IndexOf((*sub)[i]);
    if (at < 0) return false;
    // An empty string equals no word code, so a code that occurs twice before the last word of
    // subKey needs two entries in full.
    full->Put(at, "");  // used once only
  }
  std::string last = (*sub)[lastIndex];
  last.erase(std::remove(last.begin(), last.end(), '0'), last.end());
  return full->IndexOf(last) >= 0;
}

}  // namespace kov::core
