#include "appserver/db/linked_value_writes.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "appserver/db/link_rows.h"
#include "appserver/db/table_rows.h"
#include "appserver/db/table_writes.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/time/calendar_dates.h"
#include "core/time/date_time.h"
#include "schema/fields/table_field_info.h"
#include "schema/security_violation.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {
namespace {

// An entry is in force from the start of its day.
std::string DateText(core::TDateTime value) { return core::DateTimeToText(core::DateOf(value)); }

// Entries of a dated column compare by start and linked row; an undated
// column's indexes are only places, so its linked rows in order decide.
bool SameEntries(const core::THistoryArray& a, const core::THistoryArray& b, bool dated) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [dated](const auto& x, const auto& y) {
    return x.LinkedID == y.LinkedID && (!dated || x.Index == y.Index);
  });
}

// A dated entry is in force from the start of its day, whoever wrote it.
core::THistoryArray WholeDays(core::THistoryArray entries) {
  for (core::TLinkedMVFieldBit& entry : entries) entry.Index = core::DateOf(entry.Index);
  return entries;
}

// The sent entries in the order they are stored; refuses what no stored
// link can hold.
core::THistoryArray SentEntries(const schema::TRecordBlock& sent, schema::TTableFieldInfo& field,
                                int width, bool dated) {
  core::THistoryArray entries = schema::GetHistoryArray(sent, schema::BlockFieldOf(field), width);
  if (dated) {
    entries = WholeDays(std::move(entries));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.Index < b.Index; });
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].LinkedID < 1)
      throw Exception("Blank or invalid value in history field \"" + field.FieldName() + "\"");
    if (dated && i > 0 && entries[i].Index == entries[i - 1].Index)
      throw Exception("Two or more values in history field \"" + field.FieldName() +
                      "\" share the same date (" + DateText(entries[i].Index) + ")");
  }
  return entries;
}

// Adds the column of that name with its value when the link table has it.
void AddValue(TColumnValues& values, schema::TTableInfo& table, const std::string& column,
              core::Variant value) {
  if (column.empty()) return;
  if (schema::TTableFieldInfo* field = table.GetFieldInfo(column))
    values.emplace_back(field, std::move(value));
}

}  // namespace

void LinkedValueWriter::RequireLinkedRows(int32_t id, schema::TTableFieldInfo& field,
                                          const core::THistoryArray& entries,
                                          const core::THistoryArray& was) {
  // The server keeps no foreign keys: an entry naming a row that does not
  // exist, or one the user may not read, would be stored dangling or would
  // reveal the row through its links. Entries already stored are not the
  // change's to answer for.
  std::set<int32_t> wanted;
  for (const core::TLinkedMVFieldBit& entry : entries) wanted.insert(entry.LinkedID);
  for (const core::TLinkedMVFieldBit& entry : was) wanted.erase(entry.LinkedID);
  if (wanted.empty()) return;
  schema::TTableInfo* linked = session_.GetSchemaTableInfo(field.GetMultiValueTable());
  if (linked == nullptr)
    throw Exception("The field " + field.FieldName() + " of table " + table_.TableName() +
                    " names table " + field.GetMultiValueTable() + ", which is not in the schema");
  TSqliteDataSet rows;
  SelectSecuredRows(session_, *linked, {wanted.begin(), wanted.end()}, {core::scRead}, rows);
  const int32_t idAt = ColumnOf(
      rows, linked->IDFieldName().empty() ? linked->TableName() + "_ID" : linked->IDFieldName());
  for (size_t r = 0; r < rows.RowCount(); ++r) wanted.erase(rows.AsInteger(r, idAt));
  if (!wanted.empty())
    throw Exception("The field " + field.FieldName() + " of record " + std::to_string(id) +
                    " of table " + table_.TableName() + " names " + linked->TableName() + " " +
                    std::to_string(*wanted.begin()) + ", which does not exist");
}

LinkedValueWriter::LinkedValueWriter(TSqliteDatabase& session, schema::TTableInfo& table)
    : session_(session), table_(table) {}

void LinkedValueWriter::Write(int32_t id, const schema::TRecordBlock& sent, int width,
                              core::TSecurityMember right) {
  for (int32_t i = 0; i < table_.FieldCount(); ++i) {
    schema::TTableFieldInfo* field = table_.Field(i);
    if (field != nullptr && field->IsLinkedMultiValueField())
      WriteField(id, sent, width, right, *field);
  }
}

void LinkedValueWriter::Write(int32_t id, const schema::TRecordBlock& sent, int width,
                              core::TSecurityMember right,
                              std::span<schema::TTableFieldInfo* const> linkedFields) {
  for (schema::TTableFieldInfo* field : linkedFields) WriteField(id, sent, width, right, *field);
}

void LinkedValueWriter::WriteField(int32_t id, const schema::TRecordBlock& sent, int width,
                                   core::TSecurityMember right, schema::TTableFieldInfo& field) {
  const std::optional<LinkStorage> storage = LinkStorageOf(session_, table_, field);
  const bool dated = storage && !storage->start.empty();
  const core::THistoryArray entries = SentEntries(sent, field, width, dated);
  std::vector<LinkRow> stored;
  if (storage) stored = SelectLinkRows(session_, *storage, {id});
  core::THistoryArray was;
  for (const LinkRow& row : stored) was.push_back(row.entry);
  // Sent starts are cut to whole days, so stored ones are cut the same
  // way: a stored start with a time of day (a script's or an import's)
  // is not a change the user made.
  if (SameEntries(entries, dated ? WholeDays(was) : was, dated)) return;
  const std::string where = " of table " + table_.TableName();
  if (!field.GetFieldUserSecurity().Contains(right))
    throw schema::ETableSecurityViolation("The field " + field.FieldName() + where +
                                          " may not be changed");
  if (!storage)
    throw Exception("The field " + field.FieldName() + where +
                    " cannot be written: its link table " + field.MultiValueLinkTable() +
                    " is not in the schema");
  TTableWriter writer(session_, *storage->table);
  // Ends are worked out from the entries the user sent: a dated link
  // row he cannot see would be left in force beside them. A row linking
  // to nothing is in force for no one and is not read back, so it does
  // not count.
  if (dated && writer.StoredRowCount(storage->owner, id, storage->linked) !=
                   static_cast<int64_t>(stored.size()))
    throw schema::ETableSecurityViolation("The field " + field.FieldName() + " of record " +
                                          std::to_string(id) + where + " may not be changed");
  RequireLinkedRows(id, field, entries, was);
  for (const LinkRow& row : stored) writer.Delete(row.id);
  const std::string& link = storage->table->TableName();
  for (size_t e = 0; e < entries.size(); ++e) {
    TColumnValues values;
    AddValue(values, *storage->table, storage->table->IDFieldName(),
             core::Variant(session_.ReserveSingleTableID(link)));
    AddValue(values, *storage->table, storage->owner, core::Variant(id));
    AddValue(values, *storage->table, storage->linked, core::Variant(entries[e].LinkedID));
    if (dated) {
      // A start of 0 is how a link without a start reads back. An entry
      // is in force up to the next one's start.
      if (entries[e].Index != 0)
        AddValue(values, *storage->table, storage->start, core::Variant::Date(entries[e].Index));
      if (e + 1 < entries.size())
        AddValue(values, *storage->table, storage->end,
                 core::Variant::Date(entries[e + 1].Index));
    }
    if (storage->table->HasChangeCount())
      AddValue(values, *storage->table, link + "_CHANGE_COUNT", core::Variant(1));
    writer.Insert(values);
  }
}

}  // namespace kov::appserver
