#pragma once

// Colour schemes: the colours and descriptions that the values of one field
// map to (booking types to the colours of the booking bars, for example),
// defined in tables CSC (one row per scheme) and CLR (one row per value).
// A scheme is read the first time it is asked for and kept for the life of
// its database session.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "database/driver_registry.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::gateway {

// White in the platform's colour encoding (red in the low byte).
constexpr int32_t kWhiteColour = 0xFFFFFF;

class TColorDescriptionObject {
 public:
  TColorDescriptionObject(std::string description, int32_t color)
      : description_(std::move(description)), color_(color) {}
  const std::string& Description() const { return description_; }
  int32_t Color() const { return color_; }

 private:
  std::string description_;
  int32_t color_;
};

// One loaded scheme. Not thread-safe: used under its session's lock.
class TColorScheme {
 public:
  // Reads the scheme named ASchemeName (CSC_DESCR) over the session; a name
  // without a CSC row gives a scheme with no colours and empty table and
  // field. Database errors pass on. A CLR row with an empty value is
  // skipped and logged.
  TColorScheme(const std::string& ASchemeName, database::TQ3Database& ADatabase);
  // Built from rows already read: (value, description, colour) in the order
  // read; the first of two values equal but for letter case is kept.
  TColorScheme(std::string ATable, std::string AField,
               const std::vector<std::tuple<std::string, std::string, int32_t>>& ARows);

  // The value's colour (letter case ignored). A value the scheme lacks
  // takes, while ACycle is 0 or more and the scheme has values beginning
  // with "_", the next of those in turn (ACycle counts on); otherwise the
  // colour of "DEFAULT", or white when that is missing too.
  int32_t GetValueColor(const std::string& AValue, int32_t& ACycle) const;
  // The value's description, else that of "DEFAULT", else empty.
  std::string GetValueDescription(const std::string& AValue) const;
  const std::string& Table() const { return fTable; }
  const std::string& Field() const { return fField; }

 private:
  void Add(const std::string& AValue, std::string ADescription, int32_t AColor);
  void Sort();
  // The position of the upper-cased value in fColours, or -1.
  int32_t Find(const std::string& AValue) const;

  std::string fTable;
  std::string fField;
  // Sorted by the upper-cased value.
  std::vector<std::pair<std::string, TColorDescriptionObject>> fColours;
  // Positions in fColours of the first and last value beginning with "_";
  // both -1 when there is none.
  int32_t fCycleStart = -1;
  int32_t fCycleEnd = -1;
};

// The schemes of one database session, each loaded on first use (names
// compared without regard to letter case). Not thread-safe: the session's
// requests use it one at a time.
class TColorSchemes : public database::TDatabaseProperty {
 public:
  explicit TColorSchemes(database::TQ3Database& ADatabase) : Database(ADatabase) {}

  int32_t GetSchemeColor(const std::string& AScheme, const std::string& AValue, int32_t& ACycle);
  std::string GetSchemeDescription(const std::string& AScheme, const std::string& AValue);
  std::string GetSchemeTable(const std::string& AScheme);
  std::string GetSchemeField(const std::string& AScheme);
  // The field text up to the first "||", trimmed; the whole text without
  // one.
  std::string GetSchemeFieldName(const std::string& AScheme);

  database::TQ3Database& Database;

 private:
  TColorScheme& Scheme(const std::string& AScheme);

  std::map<std::string, std::unique_ptr<TColorScheme>> fSchemes;
};

// The name the schemes are kept under in each session's property store.
inline constexpr const char* kColorSchemesProperty = "ColorSchemes";

// Registers the factory of the sessions' colour schemes (once; further calls
// do nothing).
void RegisterColorSchemes();

}  // namespace kov::gateway
