// The session's record attachments: the list of a record read from ATT and
// one attachment's content.

#include "core/variant/variant.h"
#include "database/attachments/attachment_list.h"
#include "database/code_values.h"
#include "database/session.h"
#include "platform/convert_error.h"
#include "platform/stream.h"
#include "sql/param_macro.h"
#include "sql/sql_object.h"

namespace kov::database {

bool TQ3Database::HasAttachmentSupport() { return TableExists("ATT"); }

std::unique_ptr<TAttachmentList> TQ3Database::GetAttachmentList(const std::string& Tbl,
                                                                int32_t ID) {
  auto list = std::make_unique<TAttachmentList>(*this, ID, Tbl);
  std::unique_ptr<sql::Tq3SQL> object = GetSQLObject();
  object->AddSQLTable("ATT", "ATT", false, "", true);
  object->AddSQLField("ATT", "ATT_ID");
  object->AddSQLField("ATT", "ATT_FILENAME");
  // The optional columns are read only where the schema has them.
  const bool hasSize = FieldExists("ATT", "ATT_FILESIZE");
  // The order in which the fields are added is the order in which the row is read below, so both
  // have to change together.
  const bool hasBy = FieldExists("ATT", "ATT_UPDATEDBY");
  const bool hasOn = FieldExists("ATT", "ATT_UPDATEDON");
  if (hasSize) object->AddSQLField("ATT", "ATT_FILESIZE");
  if (hasBy) object->AddSQLField("ATT", "ATT_UPDATEDBY");
  if (hasOn) object->AddSQLField("ATT", "ATT_UPDATEDON");
  object->SetCondition("ATT_TBL_ID = " + sql::IntegerParamMacro(ID) +
                       " and ATT_TBL = " + object->SQLString(Tbl));
  ForEachRowOf(*this, *object, [&](const std::vector<core::Variant>& row) {
    TAttachmentList& l = *list;
    // The position just appended is live, so getAttachment returns the new entry.
    TAttachmentFileData& entry = l.getAttachment(l.AppendAttachmentList());
    // Moves on only for columns that were selected: with size and date but no user column, size is
    // read at 2 and date at 3.
    size_t column = 0;
    // A retrieval string that is not empty marks the entry as stored, and its content is later
    // fetched by this number.
    entry.SetRetrievalString(std::to_string(row.at(column++).AsInteger()));
    const core::Variant& name = row.at(column++);
    entry.SetFileName(name.IsNull() ? std::string() : name.AsString());
    if (hasSize) {
      const core::Variant& size = row.at(column++);
      // A size of 0 lies below the spool threshold, so a file of unknown size is written out
      // through the entry's own data.
      entry.FileSize = size.IsNull() ? 0 : size.AsInteger();
    }
    if (hasBy) {
      const core::Variant& by = row.at(column++);
      // Replaces the current user, whom the constructor entered, even when the column is Null.
      entry.UpdatedBy = by.IsNull() ? std::string() : by.AsString();
    }
    if (hasOn) {
      const core::Variant& on = row.at(column++);
      // Likewise replaces the constructor's current time; Null becomes 0.
      entry.UpdatedOn = on.IsNull() ? 0 : on.AsDouble();
    }
  });
  return list;
}

std::unique_ptr<TAttachmentList> TQ3Database::NewAttachmentList(const std::string& Tbl) {
  return std::make_unique<TAttachmentList>(*this, -1, Tbl);
}

std::string TQ3Database::GetAttachmentData(const std::string& RetrievalString) {
  const std::optional<int32_t> number = StoredAttachmentNumber(RetrievalString);
  // Refused before any SQL is built; the empty string of an entry not stored yet ends here too.
  if (!number) throw EConvertError("'" + RetrievalString + "' is not a valid integer value");
  const int32_t id = *number;
  std::unique_ptr<sql::Tq3SQL> object = GetSQLObject();
  object->AddSQLTable("ATT", "ATT", false, "", true);
  object->AddSQLField("ATT", "ATT_VALUE");
  object->SetCondition("ATT_ID = " + sql::IntegerParamMacro(id));
  const std::optional<core::Variant> value = FirstValueOf(*this, *object, true);
  // No row and a Null value both give an empty content, so the caller cannot tell them apart.
  return value && !value->IsNull() ? value->AsString() : std::string();
}

void TQ3Database::WriteAttachmentData(const std::string& RetrievalString,
                                      platform::TStream& Stream) {
  // The whole content is held in memory here and handed over in a single write; errors of the
  // fetch are raised before the stream is touched.
  const std::string content = GetAttachmentData(RetrievalString);
  Stream.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
}

void TQ3Database::SaveAttachmentChanges(TAttachmentList&) {}

}  // namespace kov::database
