/*
 * Answers which colour and description a field value has under a named scheme. TColorSchemes finds
 * the scheme in its map by upper-cased name, or builds a TColorScheme that queries CSC joined to
 * CLR, and passes the question on to it. Both constructors feed their rows through Add and then
 * call Sort; that order matters, because Find searches by halves and the cycle positions are
 * indexes into the sorted list. After Sort a scheme no longer changes, so an edit in the tables
 * shows only in a new database session.
 */
#include "gateway/colours/color_schemes.h"

#include <algorithm>
#include <mutex>
#include <tuple>

#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "schema/dataset/dataset_field.h"
#include "server/settings/server_globals.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/expressions/sql_assert.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::gateway {

namespace {

using Rows = std::vector<std::tuple<std::string, std::string, int32_t>>;

// Null and empty text come out alike, so a CLR row whose value is Null reaches Add as an empty
// value and is skipped there.
std::string TextOf(schema::TQ3DataSet& ds, const char* name) {
  schema::TField& field = ds.FieldByName(name);
  return field.IsNull() ? std::string() : field.AsString();
}

}  // namespace

TColorScheme::TColorScheme(const std::string& ASchemeName, database::TQ3Database& ADatabase) {
  database::CurrentSessionScope current(&ADatabase);
  std::unique_ptr<sql::Tq3SQL> object = ADatabase.GetSQLObject();
  std::unique_ptr<sql::Tq3Query> query = ADatabase.GetQuery();
  // Declared after query and so destroyed before it, on the normal way out as well as when Open
  // raises.
  sql::TQueryReturn giveBack(query);
  object->AddSQLTable("CSC", "CSC");
  object->AddSQLField("CSC", "CSC_TBL", "CSC_TBL");
  object->AddSQLField("CSC", "CSC_FLD", "CSC_FLD");
  object->AddSQLTable("CLR", "CLR");
  object->AddSQLField("CLR", "CLR_FLD_VAL", "CLR_FLD_VAL");
  object->AddSQLField("CLR", "CLR_DESCR", "CLR_DESCR");
  object->AddSQLField("CLR", "CLR_COLOUR", "CLR_COLOUR");
  object->AddSQLJoin("CSC", "CSC_ID", "CLR", "CLR_CSC_ID");
  // The name travels as a bound parameter, never as SQL text. Schemes are
  // kept by their upper-cased name, so the look-up ignores case here too:
  // else the first spelling asked for would fix what every other one finds.
  object->SetCondition("_UPPER(CSC.CSC_DESCR) = _PRM(" +
                       object->SQLString(core::UpperAscii(ASchemeName)) + ", s)");
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  auto& ds = dynamic_cast<schema::TQ3DataSet&>(query->DS());
  Rows rows;
  // The CSC columns repeat on each joined row, so the first row is enough. Without a row both
  // members stay empty.
  if (!ds.Eof()) {
    fTable = TextOf(ds, "CSC_TBL");
    fField = TextOf(ds, "CSC_FLD");
  }
  for (; !ds.Eof(); ds.Next()) {
    schema::TField& colour = ds.FieldByName("CLR_COLOUR");
    // A Null colour is stored as 0, which is black in this encoding, not as the white that stands
    // for a missing value.
    rows.emplace_back(TextOf(ds, "CLR_FLD_VAL"), TextOf(ds, "CLR_DESCR"),
                      colour.IsNull() ? 0 : colour.AsInteger());
  }
  query->Close();
  for (auto& [value, description, color] : rows) Add(value, std::move(description), color);
  Sort();
}

TColorScheme::TColorScheme(std::string ATable, std::string AField, const Rows& ARows)
    : fTable(std::move(ATable)), fField(std::move(AField)) {
  for (const auto& [value, description, color] : ARows) Add(value, description, color);
  Sort();
}

void TColorScheme::Add(const std::string& AValue, std::string ADescription, int32_t AColor) {
  // A row without a value can colour nothing; one bad row of a scheme must
  // not take the planner down with it.
  if (AValue.empty()) {
    if (server::TKovServerGlobals* globals = server::ServerGlobals())
      globals->LogWarning("Colour scheme row without a value skipped (" + ADescription + ")");
    return;
  }
  std::string key = core::UpperAscii(AValue);
  // The list is still unsorted here, so duplicates are sought one by one. With rows "Open" and
  // then "OPEN", the key OPEN keeps the colour and description of the first.
  for (const auto& entry : fColours)
    if (entry.first == key) return;
  fColours.emplace_back(std::move(key), TColorDescriptionObject(std::move(ADescription), AColor));
}

void TColorScheme::Sort() {
  std::sort(fColours.begin(), fColours.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // Values beginning with "_" sort next to each other.
  for (int32_t i = 0; i < static_cast<int32_t>(fColours.size()); ++i) {
    // Add lets no empty key in, so each key has a first character. "_" sorts after the capital
    // letters: the keys DEFAULT, OPEN, _1, _2, _3 give fCycleStart 2 and fCycleEnd 4.
    if (fColours[static_cast<size_t>(i)].first[0] != '_') continue;
    if (fCycleStart < 0) fCycleStart = i;
    fCycleEnd = i;
  }
}

int32_t TColorScheme::Find(const std::string& AValue) const {
  const std::string key = core::UpperAscii(AValue);
  const auto it = std::lower_bound(fColours.begin(), fColours.end(), key,
                                   [](const auto& entry, const std::string& k) { return entry.first < k; });
  // lower_bound stops at the first key not less than the one sought, which for an absent value is
  // a different key or the end, hence both tests.
  return it != fColours.end() && it->first == key ? static_cast<int32_t>(it - fColours.begin()) : -1;
}

int32_t TColorScheme::GetValueColor(const std::string& AValue, int32_t& ACycle) const {
  int32_t at = Find(AValue);
  if (at < 0) {
    if (fCycleStart >= 0 && ACycle >= 0) {
      // With fCycleStart 2 and fCycleEnd 4 the span is 3, so ACycle 0, 1, 2, 3 gives positions 2,
      // 3, 4, 2. Only a missing value advances ACycle; the caller keeps the counter between calls,
      // and the same missing value asked twice takes two turns.
      at = fCycleStart + ACycle % (fCycleEnd - fCycleStart + 1);
      ++ACycle;
    } else {
      at = Find("DEFAULT");
    }
  }
  return at < 0 ? kWhiteColour : fColours[static_cast<size_t>(at)].second.Color();
}

std::string TColorScheme::GetValueDescription(const std::string& AValue) const {
  int32_t at = Find(AValue);
  // The cycle plays no part here: a value that GetValueColor coloured from a "_" entry still gets
  // the description of DEFAULT.
  if (at < 0) at = Find("DEFAULT");
  return at < 0 ? std::string() : fColours[static_cast<size_t>(at)].second.Description();
}

TColorScheme& TColorSchemes::Scheme(const std::string& AScheme) {
  const std::string key = core::UpperAscii(AScheme);
  auto it = fSchemes.find(key);
  // An unknown name is kept too, as an empty scheme, so it costs one query and not one per call.
  // If the load raises, nothing is stored and the next call tries again.
  if (it == fSchemes.end())
    it = fSchemes.emplace(key, std::make_unique<TColorScheme>(AScheme, Database)).first;
  return *it->second;
}

int32_t TColorSchemes::GetSchemeColor(const std::string& AScheme, const std::string& AValue,
                                      int32_t& ACycle) {
  return Scheme(AScheme).GetValueColor(AValue, ACycle);
}

std::string TColorSchemes::GetSchemeDescription(const std::string& AScheme,
                                                const std::string& AValue) {
  return Scheme(AScheme).GetValueDescription(AValue);
}

std::string TColorSchemes::GetSchemeTable(const std::string& AScheme) {
  return Scheme(AScheme).Table();
}

std::string TColorSchemes::GetSchemeField(const std::string& AScheme) {
  return Scheme(AScheme).Field();
}

std::string TColorSchemes::GetSchemeFieldName(const std::string& AScheme) {
  const std::string& field = Scheme(AScheme).Field();
  // Without "||" find gives npos and substr takes the whole text. "A_X || A_Y" gives "A_X".
  return std::string(core::Trim(std::string_view(field).substr(0, field.find("||"))));
}

namespace {

class TColorSchemesFactory : public database::TDatabasePropertyCreateFactory {
 public:
  std::unique_ptr<database::TDatabaseProperty> CreateProperty(database::TQ3Database& DB) override {
    return std::make_unique<TColorSchemes>(DB);
  }
};

}  // namespace

void RegisterColorSchemes() {
  static std::once_flag once;
  // Connect comes through here at each log-on. Should the registration raise, the flag stays unset
  // and the next call tries again.
  std::call_once(once, [] {
    database::RegisterDatabaseProperty(kColorSchemesProperty,
                                       std::make_unique<TColorSchemesFactory>());
  });
}

}  // namespace kov::gateway
