#pragma once

// The process-wide date and time formats: the short date and long time
// formats, separators and names of the C library's locale (LC_TIME) as the
// environment selects it, turned into the format notation of date_format.h.
// They are read once, at start-up, and the short date format is then widened
// to four-digit years (WidenTwoDigitYear), so that dates written with the
// process's settings never carry a two-digit year.
//
//   FormatDateTime(ProcessDateFormatSettings().ShortDateFormat, value,
//                  ProcessDateFormatSettings());   // 04/03/2027 in the C locale
//
// Thread-safe: the settings are made before main and never change after.

#include <optional>
#include <string>
#include <string_view>

#include "core/time/date_format.h"

namespace kov::core {

// When the format holds "yy" but not "yyyy" (letters in any case, as the
// format notation reads them), its first "yy" becomes "yyyy"; any other
// format comes back as it is. dd/MM/yy gives dd/MM/yyyy.
std::string WidenTwoDigitYear(std::string_view AShortDateFormat);

// A strftime pattern (as nl_langinfo gives D_FMT and T_FMT) in the format
// notation: %d dd, %e d, %m mm, %y yy, %Y yyyy, %b and %h mmm, %B mmmm, %a
// ddd, %A dddd, %D mm/dd/yy, %F yyyy-mm-dd, %H and %I hh, %k and %l h, %M
// nn, %S ss, %p ampm, %P am/pm, %T hh:nn:ss, %R hh:nn, %r hh:nn:ss ampm (the
// separators of %D, %F, %T, %R and %r quoted, as C writes them), %n
// and %t a line break and a tab, %% a percent sign (the E and O modifiers
// are read past). ASeparator is the separator the settings will hold: that
// character is written as the notation's separator ("/" for a date, ":" for
// a time); every other character is copied, quoted where the notation would
// read it. Nothing for a conversion the notation has no form for.
std::optional<std::string> FormatFromStrftime(std::string_view APattern, char ASeparator,
                                              bool ATimePattern);

// The formats, separators and names of the named locale's LC_TIME ("" =
// the one the environment selects; a locale the system does not know is the
// C locale), the short date format widened. A date or time pattern the
// notation cannot hold keeps the default of TDateFormatSettings.
TDateFormatSettings DateFormatSettingsFromLocale(const char* ALocaleName);

// The process's settings: DateFormatSettingsFromLocale("") as it was at
// start-up.
const TDateFormatSettings& ProcessDateFormatSettings();

}  // namespace kov::core
