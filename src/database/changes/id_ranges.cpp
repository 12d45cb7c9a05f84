#include "database/changes/id_ranges.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/log/core_log.h"
#include "core/sync/mutex.h"
#include "core/text/ascii_case.h"
#include "core/text/sql_text.h"
#include "core/text/string_list.h"
#include "core/variant/variant_text.h"
#include "database/security/functional_access.h"
#include "database/schema_load/schema_lookup.h"
#include "sql/data_layer_settings.h"
#include "sql/database.h"
#include "sql/expressions/sql_identifier.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

// Replaces the query's text by the one statement.
void SetStatement(sql::Tq3Query& query, const std::string& text) {
  query.Close();
  query.SQL().Clear();
  query.SQL().Add(text);
}

// The first column of the first row of the statement's result; nothing when
// there is no row.
std::optional<core::Variant> FirstValue(sql::Tq3Query& query, const std::string& text) {
  SetStatement(query, text);
  query.Open();
  core::TDataSet& ds = query.DS();
  if (ds.Eof()) return std::nullopt;
  return ds.FieldValue(0);
}

void Exec(sql::Tq3Query& query, const std::string& text) {
  SetStatement(query, text);
  query.ExecSQL();
}

std::string CounterSelect(const std::string& Tbl) {
  return "select IDC_IDCOUNT from IDC where IDC_TABLE = " + core::QuotedStr(Tbl);
}

std::string CounterInsert(const std::string& Tbl, int64_t Count) {
  return "insert into idc (idc_table, idc_idcount) values(" + core::QuotedStr(Tbl) + "," +
         std::to_string(Count) + ")";
}

// The stored counter; nothing when the table has no counter row.
std::optional<int64_t> ReadCounter(sql::Tq3Query& query, const std::string& Tbl) {
  const std::optional<core::Variant> value = FirstValue(query, CounterSelect(Tbl));
  if (!value) return std::nullopt;
  if (value->IsNull() || value->IsEmpty())
    throw Exception("The ID counter of table " + Tbl + " holds no value");
  return value->AsInt64();
}

// Rolls the session's own transaction back without hiding the failure that
// led here.
void RollbackQuietly(TIdRangeHost& Host, const std::string& Tbl) {
  try {
    Host.Rollback();
  } catch (const std::exception& e) {
    core::Log("Rolling back the ID counter of table " + Tbl + " failed: " + e.what());
  }
}

}  // namespace

void LockIDAllocation() { sql::IDMutex().Acquire(); }
void UnlockIDAllocation() { sql::IDMutex().Release(); }

TIdAllocationLock::TIdAllocationLock() { LockIDAllocation(); }
TIdAllocationLock::~TIdAllocationLock() { UnlockIDAllocation(); }

TSessionIdRanges::TSessionIdRanges(TIdRangeHost& Host) : fHost(Host) {}

// The counter is raised first and the range read back from the raised
// value, inside one transaction: the increment takes the database's write
// lock before anything is read, so two sessions (or processes) never see
// the same value, and the range never depends on a read made before the
// lock. A table without a counter row gets one, continuing above its IDs,
// and a counter found behind the table's highest ID is moved above it, so
// that no ID in use is handed out. Table codes are kept upper-cased: "res"
// and "RES" are one table and share one counter. The ID lock is always
// taken before the write lock, never while holding it.
void TSessionIdRanges::ReserveIdRange(const std::string& Tbl, int32_t ReserveNo, int32_t& Low,
                                      int32_t& High) {
  const std::string table = core::UpperAscii(Tbl);
  if (ReserveNo < 0)
    throw Exception("Cannot reserve " + std::to_string(ReserveNo) + " IDs for table " + table);
  const bool ownTransaction = !fHost.GetInTransaction();
  std::optional<TIdAllocationLock> lock;
  if (ownTransaction || !fHost.TransactionHoldsWriteLock()) lock.emplace();
  const std::unique_ptr<sql::Tq3Query> query = fHost.IdSession().GetQuery();
  query->SetUniDirectional(true);

  struct IsolationRestore {
    TIdRangeHost* host;
    ~IsolationRestore() {
      if (!host) return;
      try {
        host->RestoreIsolation();
      } catch (const std::exception& e) {
        core::Log(std::string("Restoring the transaction isolation failed: ") + e.what());
      }
    }
  } restore{nullptr};
  if (ownTransaction) {
    fHost.BeginDirtyReadIsolation();
    restore.host = &fHost;
    fHost.StartTransaction(false);
  }
  try {
    Exec(*query, "update IDC set IDC_IDCOUNT = IDC_IDCOUNT + " + std::to_string(ReserveNo) +
                     " where idc_table = " + core::QuotedStr(table));
    std::optional<int64_t> high = ReadCounter(*query, table);
    const int64_t highest = std::max<int64_t>(HighestIdCounter(*query, table).value_or(0), 0);
    if (!high) {
      // A table without a counter continues above the IDs it already holds.
      high = highest + ReserveNo;
      if (ReserveNo > 0) Exec(*query, CounterInsert(table, *high));
    } else if (*high - ReserveNo < highest) {
      // The counter lies behind the rows (set by hand, or rows stored past
      // it): the range starts above the highest ID instead.
      high = highest + ReserveNo;
      Exec(*query, "update IDC set IDC_IDCOUNT = " + std::to_string(*high) +
                       " where idc_table = " + core::QuotedStr(table));
    }
    if (*high > INT32_MAX)
      throw Exception("The ID counter of table " + table + " cannot give " +
                      std::to_string(ReserveNo) + " more IDs: it would pass " +
                      std::to_string(INT32_MAX));
    const int64_t low = *high - ReserveNo + 1;
    if (low < 1)
      throw Exception("The ID counter of table " + table +
                      " is out of range: " + std::to_string(*high));
    Low = static_cast<int32_t>(low);
    High = static_cast<int32_t>(*high);
    if (ownTransaction) fHost.Commit();
  } catch (...) {
    if (ownTransaction) RollbackQuietly(fHost, table);
    throw;
  }
}

int32_t TSessionIdRanges::ReserveSingleTableID(const std::string& Tbl) {
  int32_t low = 0;
  int32_t high = 0;
  ReserveIdRange(Tbl, 1, low, high);
  return low;
}

void TSessionIdRanges::SetupIdTable() {
  const TIdAllocationLock lock;
  core::TStringList names;
  fHost.GetTableNames(names);
  for (int32_t i = 0; i < names.Count(); ++i) {
    try {
      SetupTableCounter(core::UpperAscii(names[i]));
    } catch (const std::exception& e) {
      core::Log("The ID counter of table " + names[i] + " was not set up: " + e.what());
    }
  }
}

std::optional<int64_t> TSessionIdRanges::HighestIdCounter(sql::Tq3Query& query,
                                                          const std::string& Tbl) {
  const schema::TTableStructure* structure = fHost.IdStructure();
  std::string idField;
  if (FieldExists(structure, Tbl, Tbl + "_ID"))
    idField = Tbl + "_ID";
  else if (FieldExists(structure, Tbl, "ID"))
    idField = "ID";
  else
    return std::nullopt;
  sql::CheckPlainSqlIdentifier(Tbl, "The table name", true);
  sql::CheckPlainSqlIdentifier(idField, "The ID column");

  const std::unique_ptr<sql::Tq3SQL> sqlObject = fHost.IdSession().GetSQLObject();
  SetStatement(query, "select max (" + idField + ") as ID1 from " + Tbl);
  if (fIDMultiplier > 1)
    query.SQL().Add("where " + sqlObject->modSQL(idField, std::to_string(fIDMultiplier)) + " = " +
                    std::to_string(fIDAddition));
  query.Open();
  int64_t counter = 0;
  if (!query.DS().Eof()) {
    const core::Variant maxId = query.DS().FieldValue(0);
    const int64_t top = maxId.IsNull() || maxId.IsEmpty() ? 0 : maxId.AsInt64();
    counter = (top - fIDAddition) / (fIDMultiplier > 0 ? fIDMultiplier : 1);
  }
  if (counter > INT32_MAX)
    throw Exception("The highest ID of table " + Tbl +
                    " is out of range: " + std::to_string(counter));
  return counter;
}

// The check outside a transaction only decides whether anything is to be
// done; the change itself is made inside the transaction by statements that
// never lower a counter, so a reservation made meanwhile is never undone.
void TSessionIdRanges::SetupTableCounter(const std::string& Tbl) {
  const std::unique_ptr<sql::Tq3Query> query = fHost.IdSession().GetQuery();
  query->SetUniDirectional(true);
  const std::optional<int64_t> highest = HighestIdCounter(*query, Tbl);
  if (!highest) return;
  const int64_t counter = std::max<int64_t>(*highest, 1);

  std::optional<int64_t> stored;
  {
    const std::optional<core::Variant> value = FirstValue(*query, CounterSelect(Tbl));
    if (value) stored = value->IsNull() || value->IsEmpty() ? 0 : value->AsInt64();
  }
  if (stored && *stored >= counter) return;

  fHost.StartTransaction(true);
  try {
    const std::string count = std::to_string(counter);
    Exec(*query, "update idc set idc_idcount = " + count +
                     " where idc_table = " + core::QuotedStr(Tbl) +
                     " and (idc_idcount is null or idc_idcount < " + count + ")");
    if (!FirstValue(*query, CounterSelect(Tbl))) Exec(*query, CounterInsert(Tbl, counter));
    fHost.Commit();
  } catch (...) {
    RollbackQuietly(fHost, Tbl);
    throw;
  }
}

void TSessionIdRanges::GetIDMultiplierAndAddition() {
  if (!TableExists(fHost.IdStructure(), "CDE")) return;
  const std::unique_ptr<sql::Tq3SQL> sqlObject = fHost.IdSession().GetSQLObject();
  sqlObject->AddSQLTableandFields("CDE", "CDE", false, std::string(), false, std::string(),
                                  std::string());
  sqlObject->SetCondition("CDE_CAT = 'IDC'");
  int32_t codeAt = -1;
  int32_t valueAt = -1;
  for (uint16_t i = 0; i < sqlObject->FieldCount(); ++i) {
    const std::string name = sqlObject->GetField(i).Field;
    if (core::SameText(name, "CDE_CODE")) codeAt = i;
    if (core::SameText(name, "CDE_VAL")) valueAt = i;
  }
  if (codeAt < 0 || valueAt < 0) return;
  fHost.IdRows().ForEachRow(*sqlObject, [&](const TRowValues& row) {
    if (static_cast<size_t>(std::max(codeAt, valueAt)) >= row.size()) return;
    const std::string code = core::UpperAscii(core::VarToStr(row[codeAt]));
    int64_t value = 0;
    const bool isInteger =
        core::ParseVariantInteger(core::VarToStr(row[valueAt]), value) == core::TextNumber::Ok &&
        value >= INT32_MIN && value <= INT32_MAX;
    if (!isInteger) return;
    if (code == "MULTIPLY") fIDMultiplier = static_cast<int32_t>(value);
    if (code == "ADD") fIDAddition = static_cast<int32_t>(value);
  });
}

}  // namespace kov::database
