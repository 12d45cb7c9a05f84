/*
 * Reads a named locale's number, currency, time and charset items into a plain struct, and checks
 * the values for C, the fallback for an unknown name, and that reading leaves the active locale as
 * it was.
 */
#include "platform/text/user_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

namespace kov::platform {
namespace {

TEST(UserLocale, ReadsTheCLocale) {
  const UserLocaleItems items = ReadUserLocale("C");
  EXPECT_EQ(items.decimal_point, ".");
  EXPECT_EQ(items.thousands_sep, "");
  EXPECT_EQ(items.currency_symbol, "");
  // C leaves this item unspecified, which the reader gives as -1.
  EXPECT_EQ(items.frac_digits, -1);
  EXPECT_EQ(items.p_cs_precedes, -1);
  EXPECT_EQ(items.time_format, "%H:%M:%S");
  EXPECT_EQ(items.codeset, "ANSI_X3.4-1968");
}

TEST(UserLocale, UnknownLocaleFallsBackToC) {
  EXPECT_EQ(ReadUserLocale("xx_NOWHERE.UTF-8").codeset, "ANSI_X3.4-1968");
  EXPECT_EQ(ReadUserLocale("C.UTF-8").codeset, "UTF-8");
}

TEST(UserLocale, LeavesTheThreadLocaleAlone) {
  ReadUserLocale("C.UTF-8");
  // A null locale argument only queries the current setting.
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  EXPECT_STREQ(localeconv()->decimal_point, ".");
}

}  // namespace
}  // namespace kov::platform
