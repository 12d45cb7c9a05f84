// The additional booking fields and the booking-bar lines.

#include "bookingdata/booking_dialog/additional_fields.h"

#include "bookingdata/field_tables/booking_field_tables.h"
#include "bookingdata/read_support/booking_query.h"

#include <memory>
#include <string>

#include "core/stream/history_array.h"
#include "core/text/web_encoding.h"
#include "core/time/date_format.h"
#include "gateway/get_db_data.h"
#include "gateway/outputter/structured_outputter.h"
#include "gateway/records/booking_data.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "server/settings/server_globals.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

namespace {

// Goes after each bar value, an empty one included, so a null date still takes up a line in the
// bar.
constexpr const char* kBarLineEnd = "<BR>";

// The gateway's own number formatter may be null. DefaultFormatter() then stands in, so callers
// can use the reference without a check.
const gateway::TKvpNumberFormatterManager& Formatter(gateway::TGetDbData& AGateway) {
  const gateway::TKvpNumberFormatterManager* own = AGateway.NumberFormatterManager();
  return own != nullptr ? *own : gateway::TGetDbData::DefaultFormatter();
}

// Marks the columns that ShownText and the dialog form write as dates instead of handing them to
// the number formatter.
bool IsDateColumn(const schema::TField& AField) {
  return AField.DataType() == core::ftDate || AField.DataType() == core::ftDateTime;
}

// Passed to the formatter by the dialog form's last branch; a session with no format of its own
// gets day/month/year.
std::string SessionDateFormat(gateway::TGetDbData& AGateway) {
  return AGateway.FDateFormat.empty() ? "dd/mm/yyyy" : AGateway.FDateFormat;
}

// The column of a row holding what a field shows: a link column's master
// description, the field itself otherwise.
std::string ShownColumn(gateway::TGetDbData& AGateway, const std::string& ATable,
                        schema::TFieldInfo& AInfo) {
  // The reads look columns up by this name, so it has to match what AddFieldToSql selected for the
  // same field.
  return AInfo.IsDetailField() ? AGateway.GetLinkedFieldDSName(ATable, AInfo.FieldName())
                               : AInfo.FieldName();
}

// AField is the column being shown, which for a link is the description column, while AInfo still
// describes the configured field. The date test therefore looks at the shown column.
std::string ShownText(gateway::TGetDbData& AGateway, schema::TField& AField,
                      schema::TFieldInfo* AInfo) {
  // A null date ends as empty text here and never reaches the date formatter.
  if (IsDateColumn(AField))
    return AField.IsNull() ? std::string() : GetFormattedDateField(AGateway, AField, AInfo);
  return Formatter(AGateway).FormatField(AField);
}

}  // namespace

// Call this after BKG and the standard tables are in the query, since joins refer to BKG and
// IsTableAdded must see the tables already there. The function that later reads the row must get
// the same AFields, and SetAdditionalBkgFields the same bar list, or it will look for columns that
// were not selected.
void AddAdditionalBkgFields(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql,
                            const core::TStringList* AFields,
                            const core::TStringList* ABookingBarFields) {
  // Dereferenced unconditionally, so the gateway needs a database; the reads that call this test
  // Connected() first.
  database::TQ3Database& db = *AGateway.Database();
  if (AFields != nullptr)
    for (int32_t i = 0; i < AFields->Count(); ++i)
      if (schema::TFieldInfo* info = read_support::ReadableField(AGateway, "BKG", (*AFields)[i]))
        gateway::AddFieldToSql(ASql, info, "BKG", db, true, false, "");
  // A given list replaces the settings' bar fields altogether. Even an empty list returns below
  // without adding them.
  if (ABookingBarFields != nullptr) {
    for (int32_t i = 0; i < ABookingBarFields->Count(); ++i)
      if (schema::TFieldInfo* info = read_support::ReadableField(AGateway, "BKG", (*ABookingBarFields)[i]))
        gateway::AddFieldToSql(ASql, info, "BKG", db, true, false, "");
    return;
  }
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  if (globals == nullptr) return;
  for (const auto& entry : globals->FBookingBarFields) {
    schema::TFieldInfo* info = read_support::ReadableField(AGateway, entry.TableName, entry.FieldName);
    if (info == nullptr) continue;
    // The table's name from the schema, not the settings' text, forms the alias and the join
    // columns. For JOB the join is BKG_JOB_ID to JOB_ID.
    const std::string T = AGateway.GetTableInfo(entry.TableName)->TableName();
    // A table already in the query, such as BKG itself or one joined for an earlier entry, is used
    // as it is, so two bar fields of one table share a single join.
    if (!gateway::IsTableAdded(ASql, T)) {
      // The settings name the table; it is joined only through a link
      // column the schema holds.
      if (AGateway.GetFieldInfo("BKG", "BKG_" + T + "_ID") == nullptr) continue;
      ASql.AddSQLTable(T, T);
      // The outer join keeps bookings whose link is empty; an inner join would drop them from the
      // result just because of a bar field.
      ASql.AddSQLJoin("BKG", "BKG_" + T + "_ID", T, T + "_ID", sql::sjLeftOuter);
    }
    gateway::AddFieldToSql(ASql, info, T, db, true, false, "");
  }
}

// Reads the row the dataset stands on and does not move it. Bar lines are added first, in list
// order, then the fields.
void SetAdditionalBkgFields(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ADS,
                            gateway::TBookingData& ABooking, const core::TStringList* AFields,
                            const core::TStringList* ABookingBarFields) {
  // The same choice between list and settings as in AddAdditionalBkgFields, so both sides work on
  // the same columns.
  if (ABookingBarFields != nullptr) {
    for (int32_t i = 0; i < ABookingBarFields->Count(); ++i) {
      schema::TFieldInfo* info = read_support::ReadableField(AGateway, "BKG", (*ABookingBarFields)[i]);
      if (info == nullptr) continue;
      if (schema::TField* column = ADS.FindField(ShownColumn(AGateway, "BKG", *info)))
        ABooking.AddBookingBar(ShownText(AGateway, *column, info) + kBarLineEnd);
    }
  } else if (const server::TKovServerGlobals* globals = server::ServerGlobals()) {
    for (const auto& entry : globals->FBookingBarFields) {
      schema::TFieldInfo* info = read_support::ReadableField(AGateway, entry.TableName, entry.FieldName);
      if (info == nullptr) continue;
      schema::TField* column = ADS.FindField(ShownColumn(AGateway, entry.TableName, *info));
      // The query leaves out a settings table that has no link column in BKG, so a missing column
      // is expected here and only costs its bar line.
      if (column == nullptr) continue;
      schema::TField* own = ADS.FindField(info->FieldName());
      // A field that is not a link and holds a date goes through ShownText for the session's date
      // handling. For a link, the description column goes straight to the number formatter,
      // whatever its type.
      if (own != nullptr && IsDateColumn(*own) && !info->IsDetailField())
        ABooking.AddBookingBar(ShownText(AGateway, *own, info) + kBarLineEnd);
      else
        ABooking.AddBookingBar(Formatter(AGateway).FormatField(*column) + kBarLineEnd);
    }
  }
  if (AFields == nullptr) return;
  for (int32_t i = 0; i < AFields->Count(); ++i) {
    schema::TFieldInfo* info = read_support::ReadableField(AGateway, "BKG", (*AFields)[i]);
    if (info == nullptr) continue;
    // Unlike the bar lines, which use FindField and skip a missing column, this lookup counts on
    // the column being in the query.
    schema::TField& column = ADS.FieldByName(ShownColumn(AGateway, "BKG", *info));
    auto field = std::make_unique<gateway::TKovField>();
    // For a link the name stays that of the link column, while type and value come from the
    // master's description.
    field->Name = info->FieldName();
    field->FieldType = column.DataType();
    field->Value = ShownText(AGateway, column, info);
    ABooking.AddField(std::move(field));
  }
}

// Works on the raw column, so a link keeps its id as the value and its description follows as a
// second field. GetBookingAsXml pairs the two by name.
void SetAdditionalBkgDialogFields(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ADS,
                                  gateway::TBookingData& ABooking,
                                  const core::TStringList* AFields) {
  if (AFields == nullptr) return;
  for (int32_t i = 0; i < AFields->Count(); ++i) {
    schema::TFieldInfo* info = read_support::ReadableField(AGateway, "BKG", (*AFields)[i]);
    if (info == nullptr) continue;
    schema::TField& column = ADS.FieldByName(info->FieldName());
    auto field = std::make_unique<gateway::TKovField>();
    field->Name = info->FieldName();
    field->FieldType = column.DataType();
    std::string text;
    if (IsDateColumn(column)) {
      // A null date and one at or below zero both leave the text empty.
      if (!column.IsNull() && column.AsDateTime() > 0)
        text = gateway::GetDateAsUKStr(column.AsDateTime());
    } else if (info->MultiValueType() == schema::mv_History ||
               info->MultiValueType() == schema::mv_Linked) {
      // The history entries hold ids only; this is the table in which each id is turned into a
      // name.
      const std::string table = info->GetMultiValueTable();
      text = "<history>";
      // Only the name is free text and goes through GetXMLString; the id is a number. A field
      // without entries still yields the outer history element, not empty text.
      for (const core::TLinkedMVFieldBit& entry : ADS.GetHistoryArray(column))
        text += "<hist><id>" + std::to_string(entry.HistoryID()) + "</id><name>" +
                core::GetXMLString(AGateway.GetNameFromID(table, entry.HistoryID())) +
                "</name><date>" + gateway::GetDateAsUKStr(entry.HistoryStart()) +
                "</date></hist>";
      text += "</history>";
    } else {
      text = Formatter(AGateway).FormatField(column, info, true, SessionDateFormat(AGateway));
    }
    field->Value = text;
    ABooking.AddField(std::move(field));
    if (!info->IsDetailField()) continue;
    schema::TField& descr =
        ADS.FieldByName(AGateway.GetLinkedFieldDSName("BKG", info->FieldName()));
    auto link = std::make_unique<gateway::TKovField>();
    // GetBookingAsXml looks the description up by this very suffix, so the two places must change
    // together.
    link->Name = info->FieldName() + "_DESCR";
    link->Description = info->GetFieldDescription();
    link->FieldType = descr.DataType();
    link->Value = IsDateColumn(descr) ? gateway::GetDateAsUKStr(descr.AsDateTime()) : descr.AsString();
    ABooking.AddField(std::move(link));
  }
}

}  // namespace kov::bookingdata
