#include "appserver/db/secured_id_select.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "appserver/db/read_only_select.h"
#include "appserver/sqlite/read_snapshot.h"
#include "appserver/sqlite/rendered_selects.h"
#include "appserver/sqlite/sqlite_blob.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_error.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "appserver/sqlite/statement_limits.h"
#include "core/stream/stream_version.h"
#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "schema/record_settings.h"
#include "schema/tables/table_info.h"
#include "sql/data_layer_settings.h"
#include "sql/generator/generator.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver {

namespace {

// The padded list binds at most this many IDs (as the dialect writes it),
// each slot a parameter of this prefix and a rising number.
constexpr size_t kMostPaddedIds = 1024;
constexpr std::string_view kIdSlotPrefix = "IDELEMENT";
// The IDs of one list when more are read: the most that fill 1,024 slots
// (1,024 IDs would take 2,048).
constexpr size_t kListIds = 1023;
// The most cells (16 bytes each) made room for ahead of a read by ID runs:
// a refresh of 4,096 rows of up to 16 columns.
constexpr size_t kMostExpectedCells = 4096 * 16;

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The slot count of the padded ID list the dialect writes for that many
// IDs, or 0 when it writes the list another way (its text then may follow
// the IDs).
size_t PaddedSlots(size_t ids) {
  const sql::TDataLayerSettings& layer = sql::DataLayerSettings();
  if (!layer.UseOraclePaddedIDLIST || !layer.OracleLTDPaddedIDListBV || ids > kMostPaddedIds)
    return 0;
  size_t slots = 2;
  while (slots <= ids) slots *= 2;
  return slots;
}

// Everything besides the schema that the rendering reads. The schema is
// not changed once a session uses it (the connection's secured views are
// made from it on that understanding too): a new one is a new object.
std::string KeyOf(TSqliteDatabase& session, schema::TTableInfo& table,
                  const std::vector<std::string>& columns, core::TSecurity rights, size_t slots) {
  std::string key = table.TableName();
  for (const std::string& column : columns) {
    key += '\x1f';
    key += column;
  }
  key += '\x1e';
  for (const int64_t part :
       {int64_t{rights.Bits()}, static_cast<int64_t>(slots), int64_t{session.GetUserID()},
        int64_t{session.GetResID()}, int64_t{session.GetOriginatorID()},
        int64_t{core::StreamStructureVersion()},
        int64_t{sql::DataLayerSettings().ZeroRecordsSecurityUseOr}}) {
    key += std::to_string(part);
    key += ',';
  }
  return key;
}

// The indices of the padded list's parameters in slot order (their numbers
// rise slot by slot), or none unless there are exactly `slots` of them.
std::vector<int32_t> IdSlotParams(const core::TParams& params, size_t slots) {
  std::vector<std::pair<int64_t, int32_t>> found;
  for (int32_t i = 0; i < params.Count(); ++i) {
    const std::string& name = params[i].Name();
    if (name.size() <= kIdSlotPrefix.size() ||
        !core::SameText(std::string_view(name).substr(0, kIdSlotPrefix.size()), kIdSlotPrefix))
      continue;
    int64_t number = 0;
    const char* first = name.data() + kIdSlotPrefix.size();
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last) return {};
    found.emplace_back(number, i);
  }
  if (found.size() != slots) return {};
  std::sort(found.begin(), found.end());
  std::vector<int32_t> order;
  order.reserve(found.size());
  for (const auto& slot : found) order.push_back(slot.second);
  return order;
}

// The condition and each table's text and condition after the security
// was added: where the security's macros stand before rendering.
std::vector<std::string> SecurityTexts(const sql::Tq3SQL& sqlObject) {
  std::vector<std::string> texts{sqlObject.Condition()};
  for (uint16_t i = 0; i < sqlObject.TableCount(); ++i) {
    const sql::TSQLTable table = sqlObject.GetTable(i);
    texts.push_back(table.TableSQL);
    texts.push_back(table.TableCondition);
  }
  return texts;
}

}  // namespace

bool RendersAlike(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    // A macro is "_" at the start of a word and its name up to the next
    // "(", as the expander reads it; quotes are not skipped, so a text that
    // only quotes a macro is not kept either.
    for (size_t at = text.find('_'); at != std::string::npos; at = text.find('_', at + 1)) {
      if (at > 0 && IsWordChar(text[at - 1])) continue;
      const size_t open = text.find('(', at + 1);
      if (open == std::string::npos) break;
      const std::string name =
          core::UpperAscii(core::Trim(std::string_view(text).substr(at + 1, open - at - 1)));
      if (!sql::IsRepeatableMacro(name)) return false;
    }
  }
  return true;
}

namespace {

// One padded list's IDs, or a list written another way.
void SelectOneList(TSqliteDatabase& session, schema::TTableInfo& table,
                   const std::vector<int32_t>& ids, core::TSecurity rights,
                   const std::vector<std::string>& columns, TSqliteDataSet& rows) {
  const std::string& name = table.TableName();
  const std::shared_ptr<const void> schemaNow = session.DatabaseStructure();
  const size_t slots = PaddedSlots(ids.size());
  // A shared structure lays each session's security on a schema other
  // users' sessions hold too: not kept.
  std::string key;
  if (slots != 0 && schemaNow && !schema::RecordLayerSettings().SharedStructure) {
    key = KeyOf(session, table, columns, rights, slots);
    if (TRenderedSelect* kept = session.RenderedSelects().Find(key, schemaNow)) {
      for (size_t k = 0; k < kept->slots.size(); ++k)
        kept->params[kept->slots[k]].SetAsInteger(k < ids.size() ? ids[k] : -1);
      RunReadOnlySelect(session, kept->text, kept->params, rows);
      return;
    }
  }
  const std::unique_ptr<sql::Tq3SQL> sqlObject = session.GetSQLObject();
  std::vector<std::string> idTexts;
  idTexts.reserve(ids.size());
  for (int32_t id : ids) idTexts.push_back(std::to_string(id));
  sqlObject->AddSQLTable(name, name, true);
  for (const std::string& column : columns) sqlObject->AddSQLField(name, column);
  sqlObject->SetCondition(name + "." + table.IDFieldName() + " in " + sqlObject->IDArray(idTexts));
  sqlObject->SetSecuritySet(rights);
  sqlObject->AddSecurityToSQLObject();
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  const sql::TQueryReturn release{query};
  query->GenerateSQLFromSqlObject(*sqlObject);
  const std::string text = query->SQL().Text();
  if (!key.empty() && RendersAlike(SecurityTexts(*sqlObject))) {
    std::vector<int32_t> order = IdSlotParams(query->Params(), slots);
    if (!order.empty())
      session.RenderedSelects().Keep(key, {text, query->Params(), std::move(order), schemaNow});
  }
  RunReadOnlySelect(session, text, query->Params(), rows);
}

// Runs of consecutive IDs are read as ranges of the ID when their average
// length is at least this: a range is one seek and a walk along the
// table, where a list has SQLite sort its IDs into a temporary index and
// seek each; a short run costs more as a statement run of its own.
constexpr size_t kLeastAverageRun = 32;
constexpr std::string_view kRangeFrom = "IDRANGEFROM";
constexpr std::string_view kRangeTo = "IDRANGETO";

// The index in params of the parameter of that name, or -1.
int32_t ParamIndex(const core::TParams& params, std::string_view name) {
  for (int32_t i = 0; i < params.Count(); ++i)
    if (core::SameText(params[i].Name(), name)) return i;
  return -1;
}

// The runs of consecutive IDs of a sorted list without repeats, as first
// and last ID, when they are long enough to read as ranges; none else.
std::vector<std::pair<int32_t, int32_t>> LongRunsOf(const std::vector<int32_t>& sorted) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (size_t at = 0; at < sorted.size();) {
    size_t last = at;
    while (last + 1 < sorted.size() && sorted[last + 1] == sorted[last] + 1) ++last;
    runs.emplace_back(sorted[at], sorted[last]);
    if (runs.size() * kLeastAverageRun > sorted.size()) return {};
    at = last + 1;
  }
  return runs;
}

// The select of the table's rows whose ID lies in a bound range, the user's
// security expanded into it, as kept for the session; rendered and kept at
// its first use. Null where ranges would not read the same rows as a list
// (an ID that is not the table's rowid may hold values of any type, which
// compare with a range otherwise than with a list) or where the rendering
// cannot be kept (then it would be rendered for every range).
TRenderedSelect* RangeSelect(TSqliteDatabase& session, schema::TTableInfo& table,
                             core::TSecurity rights, const std::vector<std::string>& columns) {
  const std::shared_ptr<const void> schemaNow = session.DatabaseStructure();
  if (!schemaNow || schema::RecordLayerSettings().SharedStructure) return nullptr;
  const std::string key = KeyOf(session, table, columns, rights, 0) + "range";
  TRenderedSelect* kept = session.RenderedSelects().Find(key, schemaNow);
  if (kept == nullptr) {
    // An unusable rendering is kept too, with no text, so that it is not
    // tried again at every read.
    TRenderedSelect select{{}, {}, {}, schemaNow};
    const std::string& name = table.TableName();
    if (IsRowIDColumn(session.Connection(), name, table.IDFieldName())) {
      const std::unique_ptr<sql::Tq3SQL> sqlObject = session.GetSQLObject();
      sqlObject->AddSQLTable(name, name, true);
      for (const std::string& column : columns) sqlObject->AddSQLField(name, column);
      const std::string id = name + "." + table.IDFieldName();
      const std::string from =
          sqlObject->AddParameterGetSQLToAdd(std::string(kRangeFrom), core::ftInteger);
      const std::string to =
          sqlObject->AddParameterGetSQLToAdd(std::string(kRangeTo), core::ftInteger);
      // One BETWEEN, not two comparisons: beside another lower bound of the
      // ID in the text (the generator's "ID > 0"), SQLite may walk the
      // table from that bound instead of from this one.
      sqlObject->SetCondition(id + " between " + from + " and " + to);
      sqlObject->SetSecuritySet(rights);
      sqlObject->AddSecurityToSQLObject();
      std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
      const sql::TQueryReturn release{query};
      query->GenerateSQLFromSqlObject(*sqlObject);
      const int32_t fromAt = ParamIndex(query->Params(), kRangeFrom);
      const int32_t toAt = ParamIndex(query->Params(), kRangeTo);
      if (fromAt >= 0 && toAt >= 0 && RendersAlike(SecurityTexts(*sqlObject))) {
        select.text = query->SQL().Text();
        select.params = query->Params();
        select.slots = {fromAt, toAt};
      }
    }
    session.RenderedSelects().Keep(key, std::move(select));
    kept = session.RenderedSelects().Find(key, schemaNow);
  }
  return kept != nullptr && !kept->text.empty() ? kept : nullptr;
}

// Reads the rows of IDs sorted and without repeats as ranges of consecutive
// IDs, when they make few enough runs and the table's select allows;
// answers whether it did.
bool SelectRanges(TSqliteDatabase& session, schema::TTableInfo& table,
                  const std::vector<int32_t>& sorted, core::TSecurity rights,
                  const std::vector<std::string>& columns, TSqliteDataSet& rows) {
  const std::vector<std::pair<int32_t, int32_t>> runs = LongRunsOf(sorted);
  if (runs.empty()) return false;
  TRenderedSelect* const select = RangeSelect(session, table, rights, columns);
  if (select == nullptr) return false;
  auto bind = [select](const std::pair<int32_t, int32_t>& run) {
    select->params[select->slots[0]].SetAsInteger(run.first);
    select->params[select->slots[1]].SetAsInteger(run.second);
  };
  // The runs hold every ID once: no more rows than IDs come back. Room is
  // made ahead for those of a refresh's usual size only, so that a request
  // of IDs no row has makes the server hold little more than before.
  rows.ExpectCells(std::min(sorted.size() * columns.size(), kMostExpectedCells));
  if (runs.size() == 1) {
    bind(runs.front());
    RunReadOnlySelect(session, select->text, select->params, rows);
    return true;
  }
  // Several ranges read as the lists of a longer read do: in one read
  // transaction, their rows held to the limits together, under one time
  // limit.
  const TReadSnapshot snapshot(session.Connection(), "A read of rows by their IDs");
  const StatementLimits& limits = session.Limits();
  const StatementTimeLimit whole(session.Connection(), limits);
  TSqliteDataSet part;
  try {
    for (size_t r = 0; r < runs.size(); ++r) {
      bind(runs[r]);
      if (r == 0) {
        RunReadOnlySelect(session, select->text, select->params, rows);
        continue;
      }
      whole.RequireTimeLeft();
      RunReadOnlySelect(session, select->text, select->params, part);
      rows.AppendRows(part, HeldBytesLimit(limits));
      RequireWithinRowLimit(static_cast<int64_t>(rows.RowCount()), limits);
    }
  } catch (const ESqliteError& e) {
    whole.RaiseIfStopped(e);
    throw;
  }
  return true;
}

}  // namespace

void SelectSecuredByIds(TSqliteDatabase& session, schema::TTableInfo& table,
                        const std::vector<int32_t>& ids, core::TSecurity rights,
                        const std::vector<std::string>& columns, TSqliteDataSet& rows) {
  // The refresh of a fetch sends its IDs sorted, each once; others are
  // sorted here.
  std::vector<int32_t> copy;
  const bool sortedOnce =
      std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<int32_t>()) == ids.end();
  if (!sortedOnce && ids.size() > kLeastAverageRun) {
    copy = ids;
    std::sort(copy.begin(), copy.end());
    copy.erase(std::unique(copy.begin(), copy.end()), copy.end());
  }
  if ((sortedOnce || !copy.empty()) &&
      SelectRanges(session, table, sortedOnce ? ids : copy, rights, columns, rows))
    return;
  if (ids.size() <= kMostPaddedIds || PaddedSlots(kMostPaddedIds) == 0) {
    SelectOneList(session, table, ids, rights, columns, rows);
    return;
  }
  // An ID given twice comes back once, as from one list: in two lists it
  // would come back twice.
  std::vector<int32_t> unique = ids;
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  if (unique.size() <= kMostPaddedIds) {
    SelectOneList(session, table, unique, rights, columns, rows);
    return;
  }
  // More IDs than one padded list binds: lists of 1,023, whose one text is
  // rendered and compiled once, instead of a text of every ID
  // rendered and compiled at each read. They read in one read transaction,
  // as one statement would, and their rows together are held to the
  // session's limits as one statement's are: one time limit for all of
  // them, which stops a list past it and starts none once it is spent.
  const TReadSnapshot snapshot(session.Connection(), "A read of rows by their IDs");
  const StatementLimits& limits = session.Limits();
  const StatementTimeLimit whole(session.Connection(), limits);
  TSqliteDataSet part;
  try {
    for (size_t at = 0; at < unique.size(); at += kListIds) {
      const auto from = unique.begin() + static_cast<std::ptrdiff_t>(at);
      const std::vector<int32_t> list(
          from, from + static_cast<std::ptrdiff_t>(std::min(kListIds, unique.size() - at)));
      if (at == 0) {
        SelectOneList(session, table, list, rights, columns, rows);
        continue;
      }
      whole.RequireTimeLeft();
      SelectOneList(session, table, list, rights, columns, part);
      rows.AppendRows(part, HeldBytesLimit(limits));
      RequireWithinRowLimit(static_cast<int64_t>(rows.RowCount()), limits);
    }
  } catch (const ESqliteError& e) {
    whole.RaiseIfStopped(e);
    throw;
  }
}

}  // namespace kov::appserver
