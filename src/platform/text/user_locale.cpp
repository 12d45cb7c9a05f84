/*
 * Reads locale items by making a locale current on the calling thread only, then copying what
 * localeconv and nl_langinfo_l return. The copies are needed because those pointers do not outlive
 * the locale object, which is freed when ReadUserLocale returns.
 */
#include "platform/text/user_locale.h"

#include <langinfo.h>
#include <locale.h>
#include <climits>
#include <clocale>

namespace kov::platform {

namespace {

// Makes a locale object current on this thread for its lifetime, so that
// localeconv (which has no _l form) reads it; the thread's previous locale is
// restored afterwards.
class ScopedThreadLocale {
 public:
  explicit ScopedThreadLocale(const char* name) {
    loc_ = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (loc_ == static_cast<locale_t>(nullptr)) {
      // uselocale with a null locale only queries the current one, so an unknown name needs a real
      // object to switch to.
      loc_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    }
    previous_ = uselocale(loc_);
  }
  ~ScopedThreadLocale() {
    // Switched back first: a locale must not be freed while a thread still uses it.
    uselocale(previous_);
    freelocale(loc_);
  }
  ScopedThreadLocale(const ScopedThreadLocale&) = delete;
  ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;

  locale_t get() const { return loc_; }

 private:
  locale_t loc_;
  locale_t previous_;
};

// A real value such as 2 passes unchanged.
int Available(char value) { return value == CHAR_MAX ? -1 : value; }

}  // namespace

UserLocaleItems ReadUserLocale(const char* name) {
  ScopedThreadLocale scoped(name);
  const lconv* conv = localeconv();
  UserLocaleItems items;
  items.decimal_point = conv->decimal_point;
  items.thousands_sep = conv->thousands_sep;
  items.currency_symbol = conv->currency_symbol;
  items.mon_decimal_point = conv->mon_decimal_point;
  items.mon_thousands_sep = conv->mon_thousands_sep;
  items.frac_digits = Available(conv->frac_digits);
  items.p_cs_precedes = Available(conv->p_cs_precedes);
  items.p_sep_by_space = Available(conv->p_sep_by_space);
  items.time_format = nl_langinfo_l(T_FMT, scoped.get());
  items.codeset = nl_langinfo_l(CODESET, scoped.get());
  return items;
}

}  // namespace kov::platform
