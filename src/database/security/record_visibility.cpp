#include "database/security/record_visibility.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "database/security/functional_access.h"
#include "database/security/record_security_columns.h"
#include "sql/database.h"
#include "sql/sql_object.h"

namespace kov::database {

std::string GetLinkedTable(const std::string& FieldName) {
  // "*_???_ID": any prefix, "_", three characters, "_ID" (any case).
  const size_t n = FieldName.size();
  if (n < 7 || FieldName[n - 7] != '_' || !core::SameText(FieldName.substr(n - 3), "_ID"))
    return {};
  return FieldName.substr(n - 6, 3);
}

namespace {

// Each column is reported once per process: the schema does not change
// under a running session, and the question is asked for every record.
void LogUnknownLinkOnce(const std::string& table, const std::string& field,
                        const std::string& linked) {
  static std::mutex lock;
  static std::set<std::string> reported;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!reported.insert(core::UpperAscii(table + "." + field)).second) return;
  }
  // A fault of the schema, written whatever the log level, as other
  // schema faults are.
  core::log().write("Record visibility: " + table + "." + field + " names table " + linked +
                    ", which the schema does not hold; the column is not taken as a link");
}

}  // namespace

const std::vector<int32_t>* TRecordVisibility::Find(const std::string& Table) const {
  for (const auto& entry : fVisibilityDict)
    if (core::SameText(entry.first, Table)) return &entry.second;
  return nullptr;
}

std::vector<std::string> TRecordVisibility::DictionaryTables() const {
  std::vector<std::string> tables;
  for (const auto& entry : fVisibilityDict) tables.push_back(entry.first);
  return tables;
}

void TRecordVisibility::RecordMoved(int32_t ID, std::optional<int32_t> ChangeCount) {
  if (!fLastID || *fLastID != ID || (ChangeCount && fLastChangeCount != ChangeCount))
    fDictionaryInvalid = true;
  fLastID = ID;
  fLastChangeCount = ChangeCount;
}

void TRecordVisibility::PopulateDictionary(sql::TQ3Database& DB, TRowReader& Rows,
                                           IVisibilityRecord& Record) {
  if (!fVisibilityDict.empty()) {
    core::Log(
        "TTMoveToDatasetHelper.PopulateDictionary: Dictionary count was > 0 before populating");
    fVisibilityDict.clear();
  }
  const std::string own = Record.TableCode();
  std::vector<std::string> tables{own};
  std::vector<std::string> links(static_cast<size_t>(std::max(Record.FieldCount(), 0)));
  // A session whose schema holds the record's table knows every table: a
  // column that looks like a link to a table it does not hold (a log or a
  // drawing reference) is no link, and asking for its rows would fail.
  const bool schemaKnown = DB.GetTableInfo(own) != nullptr;
  for (int32_t i = 0; i < Record.FieldCount(); ++i) {
    std::string linked = GetLinkedTable(Record.FieldName(i));
    if (!linked.empty() && schemaKnown && DB.GetTableInfo(linked) == nullptr) {
      LogUnknownLinkOnce(own, Record.FieldName(i), linked);
      linked.clear();
    }
    if (!linked.empty() && std::find(tables.begin(), tables.end(), linked) == tables.end())
      tables.push_back(linked);
    links[static_cast<size_t>(i)] = std::move(linked);
  }
  // The IDs are integers, written in decimal: nothing from the record's
  // values reaches the statement text as text.
  const std::unique_ptr<sql::Tq3SQL> sqlObject = DB.GetSQLObject();
  for (const std::string& table : tables) {
    std::string ids;
    const auto add = [&](int32_t id) { ids += (ids.empty() ? "" : ", ") + std::to_string(id); };
    if (table == own)
      if (const std::optional<int32_t> id = Record.CurrentRecordID()) add(*id);
    for (int32_t i = 0; i < Record.FieldCount(); ++i) {
      if (links[static_cast<size_t>(i)] != table) continue;
      const core::Variant value = Record.FieldValue(i);
      if (!value.IsNull() && !value.IsEmpty()) add(RowInt(value));
    }
    const std::string idField = table + "_ID";
    sqlObject->Clear();
    sqlObject->AddSQLTable(table, table);
    sqlObject->AddSQLField(table, idField);
    if (ids.empty()) {
      core::Log(
          "TTMoveToDatasetHelper.PopulateDictionary: no ids added to condition list for table " +
          table);
      sqlObject->SetCondition("1 = 0");
    } else {
      sqlObject->SetCondition(idField + " in (" + ids + ")");
    }
    std::vector<int32_t> visible;
    Rows.ForEachRow(*sqlObject, [&](const TRowValues& row) {
      if (!row.empty()) visible.push_back(RowInt(row.front()));
    });
    fVisibilityDict.emplace_back(table, std::move(visible));
  }
  fDictionaryInvalid = false;
}

bool TRecordVisibility::IsRecordVisible(sql::TQ3Database& DB, TRowReader& Rows,
                                        IVisibilityRecord& Record, const std::string& ATableName,
                                        int32_t aid) {
  if (fDictionaryInvalid) {
    fVisibilityDict.clear();
    fDictionaryInvalid = false;
  }
  const std::vector<int32_t>* ids = Find(ATableName);
  if (!ids) {
    PopulateDictionary(DB, Rows, Record);
    ids = Find(ATableName);
  }
  if (!ids) {
    core::Log("TTMoveToDatasetHelper.IsRecordVisible: Could not find " + ATableName +
              " within the visibility dictionary.");
    return false;
  }
  return std::find(ids->begin(), ids->end(), aid) != ids->end();
}

}  // namespace kov::database
