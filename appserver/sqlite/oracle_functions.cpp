#include "appserver/sqlite/oracle_functions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "appserver/sqlite/oracle_dates.h"
#include "appserver/sqlite/sqlite_error.h"
#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "platform/utf16.h"
#include "sql/dialects/search_text.h"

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

// Oracle compares a search value with the expression in the expression's
// kind: numbers as numbers (a text that is a number too), texts exactly.
bool DecodeMatches(sqlite3_value* x, sqlite3_value* s) {
  if (IsNull(x) || IsNull(s)) return IsNull(x) && IsNull(s);
  if (IsNumber(x) || IsNumber(s)) {
    double a = 0, b = 0;
    return NumberOf(x, a) && NumberOf(s, b) && a == b;
  }
  const int bytes = sqlite3_value_bytes(x);
  return bytes == sqlite3_value_bytes(s) &&
         std::equal(TextOf(x).begin(), TextOf(x).end(), TextOf(s).begin());
}

void Decode(sqlite3_context* ctx, int argc, Args argv) {
  if (argc < 3) return ResultError(ctx, "decode: needs an expression, a search value and a result");
  int i = 1;
  for (; i + 1 < argc; i += 2)
    if (DecodeMatches(argv[0], argv[i])) return ResultValue(ctx, argv[i + 1]);
  if (i < argc) return ResultValue(ctx, argv[i]);  // the default
  sqlite3_result_null(ctx);
}

// Oracle's numbers are decimal: the product is read to 15 significant
// digits first, so that trunc(0.29, 2) is 0.29 and not 0.28.
double TruncatePlaces(double value, int places) {
  const double scale = std::pow(10.0, std::abs(places));
  const double scaled = places >= 0 ? value * scale : value / scale;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", scaled);
  const double whole = std::trunc(std::strtod(buffer, nullptr));
  const double result = places >= 0 ? whole / scale : whole * scale;
  return std::isfinite(result) ? result : std::trunc(value);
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

// The words of a text (runs of letters, numbers and marks), upper-cased in
// ASCII.
std::set<std::string> WordsOf(const std::string& text) {
  const std::u16string units = ToUtf16(text);
  std::set<std::string> words;
  size_t i = 0;
  while (i < units.size()) {
    if (!sql::AlphaNumeric(units[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < units.size() && sql::AlphaNumeric(units[j])) ++j;
    words.insert(core::UpperAscii(FromUtf16(units.substr(i, j - i))));
    i = j;
  }
  return words;
}

struct FunctionEntry {
  const char* name;
  int argCount;  // -1: any
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
  bool deterministic;
};

}  // namespace

int ContainsScore(const std::string& text, const std::string& query) {
  std::vector<std::string> terms;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find(',', start);
    if (end == std::string::npos) end = query.size();
    std::string term = query.substr(start, end - start);
    const size_t b = term.find_first_not_of(' ');
    term =
        b == std::string::npos ? std::string() : term.substr(b, term.find_last_not_of(' ') - b + 1);
    if (term.size() >= 2 && term.front() == '{' && term.back() == '}')
      term = term.substr(1, term.size() - 2);
    const std::set<std::string> words = WordsOf(term);
    if (words.size() != 1 || *words.begin() != core::UpperAscii(term))
      throw EOracleFunctionError("contains: the query '" + query +
                                 "' is not a list of words separated by ','");
    terms.push_back(*words.begin());
    start = end + 1;
  }
  const std::set<std::string> words = WordsOf(text);
  const auto found = static_cast<int>(std::count_if(
      terms.begin(), terms.end(), [&](const std::string& t) { return words.count(t) > 0; }));
  if (found == 0) return 0;
  return std::max(1, found * 100 / static_cast<int>(terms.size()));
}

void RegisterOracleFunctions(sqlite3* db) {
  static constexpr FunctionEntry kFunctions[] = {
      {"NVL", 2, &Nvl, true},
      {"DECODE", -1, &Decode, true},
      {"TRUNC", 1, &Trunc, true},
      {"TRUNC", 2, &Trunc, true},
      {"TO_DATE", 2, &ToDate, true},
      {"TO_CHAR", 2, &ToChar, true},
      {"SYSDATE", 0, &Sysdate, false},
      {"GREATEST", -1, &Extreme<true>, true},
      {"LEAST", -1, &Extreme<false>, true},
      {"KV_CONCAT", -1, &Concat, true},
      {"CONTAINS", -1, &Contains, true},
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
