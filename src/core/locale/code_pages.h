#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/callback.h"

// The code pages of the process and conversions of byte texts between them.
namespace kov::core {

// The system's single-byte (ANSI) code page, read once from the process
// locale's charset.
uint32_t DefaultAnsiCodePage();
// The ANSI code page of a locale charset name: its code page when known; the
// ASCII of the "C" locale and unknown charsets give 1252, the ANSI code page of
// the invariant locale.
uint32_t AnsiCodePageOfCharset(std::string_view charset);

// The code page of stored text and the application code page; both are the
// ANSI code page.
uint32_t DBCP();
uint32_t APPCP();
uint32_t StoredCP();

// Largest number of bytes of one character in code page CP.
int32_t MBPC(uint32_t CP);

// Turns `Source`, the bytes of a text in SourceCP, into the bytes of the same
// text in DestCP (65001 = UTF-8). Characters DestCP cannot hold become "?".
// Converting to UTF-8 checks that the result converts back to the source and
// raises "Assertion failure" when it does not (bytes SourceCP does not define).
std::string LocaleCopy(std::string_view Source, uint32_t SourceCP, uint32_t DestCP);

struct FreeDeleter {
  void operator()(char* p) const;
};
using PCharPtr = std::unique_ptr<char[], FreeDeleter>;

// A newly allocated, null-terminated copy of LocaleCopy of the null-terminated
// text Source (its byte length plus one); nullptr for a missing Source.
PCharPtr LocaleCreatePChar(const char* Source, uint32_t SourceCP, uint32_t DestCP);
// The same, allocated with the caller's allocation routine `mcf`; the caller
// frees the result with the matching routine.
char* LocaleCreatePChar(const char* Source, uint32_t SourceCP, uint32_t DestCP,
                        const Callback<void*(size_t)>& mcf);

}  // namespace kov::core
