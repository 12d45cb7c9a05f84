/*
 * Converts byte texts between code pages with UTF-8 as the pivot, and derives the process's own
 * code page from its locale charset. That default is worked out on first use and kept in a
 * function-local static, so a later change of locale does not alter it. Both LocaleCreatePChar
 * forms share one conversion and differ in who allocates, and so in how the result must be freed.
 */
#include "core/locale/code_pages.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/text/code_page.h"
#include "platform/exception.h"
#include "platform/text/user_locale.h"

namespace kov::core {

namespace {

constexpr uint32_t kInvariantAnsiCodePage = 1252;

std::string ConvertForCopy(const char* Source, uint32_t SourceCP, uint32_t DestCP) {
  return LocaleCopy(std::string_view(Source), SourceCP, DestCP);
}

}  // namespace

uint32_t AnsiCodePageOfCharset(std::string_view charset) {
  const uint32_t cp = platform::CodePageFromCharset(charset);
  if (cp == 0 || cp == 20127) return kInvariantAnsiCodePage;
  return cp;
}

uint32_t DefaultAnsiCodePage() {
  static const uint32_t cp = AnsiCodePageOfCharset(platform::ReadUserLocale("").codeset);
  return cp;
}

uint32_t DBCP() { return DefaultAnsiCodePage(); }
uint32_t APPCP() { return DefaultAnsiCodePage(); }
uint32_t StoredCP() { return DBCP(); }

int32_t MBPC(uint32_t CP) {
  if (CP == platform::kCpUtf8) return 4;
  if (CP == platform::kCpOemSymbolic) return 2;
  const platform::CodePageInfo* info = platform::FindCodePage(CP);
  // An unknown page or one without a recorded size counts as single-byte, so callers can multiply
  // by the result without getting 0.
  if (!info || info->max_char_size == 0) return 1;
  return info->max_char_size;
}

std::string LocaleCopy(std::string_view Source, uint32_t SourceCP, uint32_t DestCP) {
  // Equal code pages return the bytes as they are, without the round-trip check below.
  if (Source.empty() || SourceCP == DestCP) return std::string(Source);
  const std::string text = platform::CodePageToUtf8(Source, SourceCP);
  std::string result = platform::Utf8ToCodePage(text, DestCP);
  if (DestCP == platform::kCpUtf8) {
    if (platform::Utf8ToCodePage(result, SourceCP) != Source) {
      throw Exception("Assertion failure");
    }
  }
  return result;
}

void FreeDeleter::operator()(char* p) const { std::free(p); }

PCharPtr LocaleCreatePChar(const char* Source, uint32_t SourceCP, uint32_t DestCP) {
  if (!Source) return nullptr;
  const std::string text = ConvertForCopy(Source, SourceCP, DestCP);
  // Must be malloc, because FreeDeleter releases with std::free; the extra byte holds the
  // terminator that c_str() supplies.
  PCharPtr copy(static_cast<char*>(std::malloc(text.size() + 1)));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

char* LocaleCreatePChar(const char* Source, uint32_t SourceCP, uint32_t DestCP,
                        const Callback<void*(size_t)>& mcf) {
  // release() hands the malloc block to the caller, who must then use std::free.
  if (!mcf) return LocaleCreatePChar(Source, SourceCP, DestCP).release();
  if (!Source) return nullptr;
  const std::string text = ConvertForCopy(Source, SourceCP, DestCP);
  char* copy = static_cast<char*>(mcf(text.size() + 1));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace kov::core
