#pragma once

#include <string>

namespace kov::platform {

// The items of a POSIX locale that stand in for the user's Windows locale
// settings. Numeric items the locale leaves unavailable (CHAR_MAX in
// localeconv) are -1.
struct UserLocaleItems {
  std::string decimal_point;
  std::string thousands_sep;
  std::string currency_symbol;
  std::string mon_decimal_point;
  std::string mon_thousands_sep;
  int frac_digits = -1;
  int p_cs_precedes = -1;
  int p_sep_by_space = -1;
  std::string time_format;  // nl_langinfo(T_FMT)
  std::string codeset;      // nl_langinfo(CODESET)
};

// Reads the named locale ("" = the one the environment selects through LANG
// and LC_*) without changing the process's or the thread's locale. A name the
// system does not know falls back to the "C" locale.
UserLocaleItems ReadUserLocale(const char* name = "");

}  // namespace kov::platform
