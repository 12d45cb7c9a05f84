#include "appserver/sqlite/oracle_functions.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "appserver/sqlite/oracle_dates.h"
#include "appserver/sqlite/sqlite_error.h"
#include "core/log/core_log.h"

namespace kov::appserver {

namespace {

using Args = sqlite3_value**;

// Null, or the empty text, which Oracle does not tell from null.
bool IsNull(sqlite3_value* v) {
  const int type = sqlite3_value_type(v);
  return type == SQLITE_NULL || (type == SQLITE_TEXT && sqlite3_value_bytes(v) == 0);
}

bool IsNumber(sqlite3_value* v) {
  const int type = sqlite3_value_type(v);
  return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

std::string_view TextOf(sqlite3_value* v) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(v)))
              : std::string_view();
}

// The value as a number: a number, or a text that is wholly one; false
// otherwise. Reads the value without changing it.
bool NumberOf(sqlite3_value* v, double& number) {
  if (IsNumber(v)) {
    number = sqlite3_value_double(v);
    return true;
  }
  if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
  sqlite3_value* copy = sqlite3_value_dup(v);
  const int type = sqlite3_value_numeric_type(copy);
  number = sqlite3_value_double(copy);
  sqlite3_value_free(copy);
  return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

// Answers the value; the empty text becomes null.
void ResultValue(sqlite3_context* ctx, sqlite3_value* v) {
  if (IsNull(v))
    sqlite3_result_null(ctx);
  else
    sqlite3_result_value(ctx, v);
}

void ResultError(sqlite3_context* ctx, const std::string& message) {
  sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
}

// Runs the body; an exception becomes the statement's error.
template <class Body>
void Guarded(sqlite3_context* ctx, Body body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (const std::exception& e) {
    ResultError(ctx, e.what());
  }
}

void Nvl(sqlite3_context* ctx, int, Args argv) {
  ResultValue(ctx, IsNull(argv[0]) ? argv[1] : argv[0]);
}

// Oracle converts the expression and every search value to the kind of the
// first search value before it compares: numbers as numbers (a text that is
// no number is Oracle's invalid-number error), texts as texts. A null first
// search value leaves the expression's kind.
enum class DecodeKind { kNumber, kText };

DecodeKind DecodeKindOf(sqlite3_value* expression, sqlite3_value* firstSearch) {
  sqlite3_value* leading = IsNull(firstSearch) ? expression : firstSearch;
  return IsNumber(leading) ? DecodeKind::kNumber : DecodeKind::kText;
}

double DecodeNumber(sqlite3_value* v) {
  double number = 0;
  if (!NumberOf(v, number))
    throw EOracleFunctionError("decode: invalid number '" + std::string(TextOf(v)) + "'");
  return number;
}

void Decode(sqlite3_context* ctx, int argc, Args argv) {
  if (argc < 3) return ResultError(ctx, "decode: needs an expression, a search value and a result");
  Guarded(ctx, [&] {
    sqlite3_value* x = argv[0];
    const DecodeKind kind = DecodeKindOf(x, argv[1]);
    const bool xNull = IsNull(x);
    // The expression is read once, as a number at the first comparison that
    // needs it, not again for every search value.
    bool xRead = false;
    double xNumber = 0;
    int i = 1;
    for (; i + 1 < argc; i += 2) {
      sqlite3_value* s = argv[i];
      bool matches = false;
      if (xNull || IsNull(s)) {
        matches = xNull && IsNull(s);
      } else if (kind == DecodeKind::kNumber) {
        if (!xRead) {
          xNumber = DecodeNumber(x);
          xRead = true;
        }
        matches = xNumber == DecodeNumber(s);
      } else {
        matches = TextOf(x) == TextOf(s);
      }
      if (matches) return ResultValue(ctx, argv[i + 1]);
    }
    if (i < argc) return ResultValue(ctx, argv[i]);  // the default
    sqlite3_result_null(ctx);
  });
}

// Oracle's numbers are decimal: the value is taken as the shortest decimal
// that reads back as the same double (0.29 is 0.29, not 0.28999...), and its
// digits are cut there, never rounded first.
double TruncatePlaces(double value, int places) {
  char digits[400];
  const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
  if (written.ec != std::errc()) return std::trunc(value);
  std::string text(digits, written.ptr);
  const size_t point = std::min(text.find('.'), text.size());
  if (places >= 0) {
    if (point + 1 + static_cast<size_t>(places) < text.size())
      text.erase(point + (places == 0 ? 0 : 1 + static_cast<size_t>(places)));
  } else {
    text.erase(point);
    const size_t first = text[0] == '-' ? 1 : 0;
    for (size_t k = 0; k < static_cast<size_t>(-places) && k + first < text.size(); ++k)
      text[text.size() - 1 - k] = '0';
  }
  double result = 0;
  std::from_chars(text.data(), text.data() + text.size(), result);
  return result == 0 ? 0.0 : result;
}

void Trunc(sqlite3_context* ctx, int argc, Args argv) {
  if (IsNull(argv[0]) || (argc > 1 && IsNull(argv[1]))) return sqlite3_result_null(ctx);
  double value = 0, places = 0;
  if (!NumberOf(argv[0], value)) return ResultError(ctx, "trunc: the value is not a number");
  if (argc > 1 && (!NumberOf(argv[1], places) || places != std::trunc(places)))
    return ResultError(ctx, "trunc: the number of places is not a whole number");
  places = std::clamp(places, -300.0, 300.0);
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
    const sqlite3_int64 v = sqlite3_value_int64(argv[0]);
    if (places >= 0) return sqlite3_result_int64(ctx, v);
    if (places < -18) return sqlite3_result_int64(ctx, 0);
    sqlite3_int64 unit = 1;
    for (int k = 0; k < -places; ++k) unit *= 10;
    return sqlite3_result_int64(ctx, v - v % unit);  // % truncates towards zero
  }
  sqlite3_result_double(
      ctx, argc > 1 ? TruncatePlaces(value, static_cast<int>(places)) : std::trunc(value));
}

// The date part of a day number: its whole days, cut towards zero, since
// the fraction (the time of day) runs forwards before 1899-12-30 too. The
// SQL generator leaves this function of its portable text to the database.
// It runs for every row a date condition looks at: a stored number is
// answered from its kind, read once.
void TruncDBDate2(sqlite3_context* ctx, int, Args argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER:
      return sqlite3_result_value(ctx, argv[0]);
    case SQLITE_FLOAT:
      return sqlite3_result_double(ctx, std::trunc(sqlite3_value_double(argv[0])));
    default:
      break;
  }
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  double value = 0;
  if (!NumberOf(argv[0], value)) return ResultError(ctx, "_TruncDBDate2: the value is not a date");
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) return sqlite3_result_value(ctx, argv[0]);
  sqlite3_result_double(ctx, std::trunc(value));
}

// Oracle's MOD: the remainder with the dividend's sign, the dividend itself
// for a divisor of 0, and an integer for integers.
void Mod(sqlite3_context* ctx, int, Args argv) {
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER &&
      sqlite3_value_type(argv[1]) == SQLITE_INTEGER) {
    const sqlite3_int64 m = sqlite3_value_int64(argv[0]);
    const sqlite3_int64 n = sqlite3_value_int64(argv[1]);
    if (n == 0) return sqlite3_result_int64(ctx, m);
    if (n == -1) return sqlite3_result_int64(ctx, 0);  // INT64_MIN % -1 overflows
    return sqlite3_result_int64(ctx, m % n);
  }
  double m = 0, n = 0;
  if (!NumberOf(argv[0], m) || !NumberOf(argv[1], n))
    return ResultError(ctx, "mod: invalid number");
  sqlite3_result_double(ctx, n == 0 ? m : std::fmod(m, n));
}

void ToDate(sqlite3_context* ctx, int, Args argv) {
  Guarded(ctx, [&] {
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    if (IsNull(argv[1])) throw EOracleFunctionError("to_date: the date format is missing");
    sqlite3_result_double(ctx, OracleToDate(TextOf(argv[0]), TextOf(argv[1])));
  });
}

void ToChar(sqlite3_context* ctx, int, Args argv) {
  Guarded(ctx, [&] {
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    if (IsNull(argv[1])) throw EOracleFunctionError("to_char: the date format is missing");
    double day = 0;
    if (!NumberOf(argv[0], day)) throw EOracleFunctionError("to_char: the value is not a date");
    const std::string text = OracleToChar(day, TextOf(argv[1]));
    sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  });
}

void Sysdate(sqlite3_context* ctx, int, Args) { sqlite3_result_double(ctx, core::LocalNow()); }

// Oracle compares in the kind of the first argument: numbers when it is a
// number (every other argument must then be one), texts otherwise.
template <bool greatest>
void Extreme(sqlite3_context* ctx, int argc, Args argv) {
  if (argc < 1)
    return ResultError(ctx, greatest ? "greatest: needs an argument" : "least: needs an argument");
  for (int i = 0; i < argc; ++i)
    if (IsNull(argv[i])) return sqlite3_result_null(ctx);
  int best = 0;
  if (IsNumber(argv[0])) {
    double bestValue = sqlite3_value_double(argv[0]);
    for (int i = 1; i < argc; ++i) {
      double v = 0;
      if (!NumberOf(argv[i], v))
        return ResultError(ctx, std::string(greatest ? "greatest" : "least") + ": '" +
                                    std::string(TextOf(argv[i])) + "' is not a number");
      if (greatest ? v > bestValue : v < bestValue) bestValue = v, best = i;
    }
    if (IsNumber(argv[best])) return sqlite3_result_value(ctx, argv[best]);
    return sqlite3_result_double(ctx, bestValue);
  }
  for (int i = 1; i < argc; ++i) {
    const int order = TextOf(argv[i]).compare(TextOf(argv[best]));
    if (greatest ? order > 0 : order < 0) best = i;
  }
  ResultValue(ctx, argv[best]);
}

void Concat(sqlite3_context* ctx, int argc, Args argv) {
  std::string text;
  for (int i = 0; i < argc; ++i)
    if (!IsNull(argv[i])) text += TextOf(argv[i]);
  if (text.empty()) return sqlite3_result_null(ctx);
  sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Contains(sqlite3_context* ctx, int argc, Args argv) {
  Guarded(ctx, [&] {
    if (argc < 2 || argc > 3) throw EOracleFunctionError("contains: needs a text and a query");
    if (IsNull(argv[1])) return sqlite3_result_null(ctx);
    const std::string text = IsNull(argv[0]) ? std::string() : std::string(TextOf(argv[0]));
    sqlite3_result_int(ctx, ContainsScore(text, std::string(TextOf(argv[1]))));
  });
}

void BlobSearch(sqlite3_context* ctx, int, Args argv) {
  Guarded(ctx, [&] {
    if (IsNull(argv[1])) return sqlite3_result_int(ctx, 0);
    const std::string_view text = IsNull(argv[0]) ? std::string_view() : TextOf(argv[0]);
    sqlite3_result_int(ctx, BlobSearchCount(text, TextOf(argv[1])));
  });
}

struct FunctionEntry {
  const char* name;
  int argCount;  // -1: any
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
  bool deterministic;
};

}  // namespace

void RegisterOracleFunctions(sqlite3* db) {
  static constexpr FunctionEntry kFunctions[] = {
      {"NVL", 2, &Nvl, true},
      {"DECODE", -1, &Decode, true},
      {"TRUNC", 1, &Trunc, true},
      {"TRUNC", 2, &Trunc, true},
      {"_TruncDBDate2", 1, &TruncDBDate2, true},
      {"MOD", 2, &Mod, true},
      {"TO_DATE", 2, &ToDate, true},
      {"TO_CHAR", 2, &ToChar, true},
      {"SYSDATE", 0, &Sysdate, false},
      {"GREATEST", -1, &Extreme<true>, true},
      {"LEAST", -1, &Extreme<false>, true},
      {"KV_CONCAT", -1, &Concat, true},
      {"CONTAINS", -1, &Contains, true},
      {"KV_BLOBSEARCH", 2, &BlobSearch, true},
  };
  for (const FunctionEntry& f : kFunctions) {
    const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
    const int rc = sqlite3_create_function_v2(db, f.name, f.argCount, flags, nullptr, f.fn, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK)
      throw ESqliteError(
          std::string("Cannot register the SQL function ") + f.name + ": " + sqlite3_errmsg(db),
          sqlite3_extended_errcode(db));
  }
}

}  // namespace kov::appserver
