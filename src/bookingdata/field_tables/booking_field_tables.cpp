// Booking-field lists in booking queries, and two small table readers.

#include "bookingdata/field_tables/booking_field_tables.h"

#include "bookingdata/read_support/booking_query.h"
#include "core/time/date_format.h"
#include "database/session.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "schema/dataset/dataset_field.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

using namespace read_support;

namespace {

using gateway::kCalcPrefix;

// The schema's table of the element when bookings reach it: BKG itself or
// a table BKG links to by its BKG_<T>_ID column; null for any other.
schema::TTableInfo* ElementTable(gateway::TGetDbData& AGateway, const core::RFieldTable& AElement) {
  schema::TTableInfo* table = AGateway.GetTableInfo(AElement.TableName);
  if (table == nullptr) return nullptr;
  const std::string& T = table->TableName();
  if (T != "BKG" && AGateway.GetFieldInfo("BKG", "BKG_" + T + "_ID") == nullptr) return nullptr;
  return table;
}

// The element's field when its table is reached and the user may read it
// (and, for a link field, its master's description); null otherwise.
schema::TFieldInfo* ShownField(gateway::TGetDbData& AGateway, const core::RFieldTable& AElement) {
  schema::TTableInfo* table = ElementTable(AGateway, AElement);
  return table == nullptr ? nullptr
                          : ReadableField(AGateway, table->TableName(), AElement.FieldName);
}

// The element's field as a linked (detail) field with a known master, null
// for any other, and for one the user may not read.
schema::TFieldInfo* LinkedField(gateway::TGetDbData& AGateway, const core::RFieldTable& AElement) {
  schema::TFieldInfo* field = ShownField(AGateway, AElement);
  if (field == nullptr || !field->IsDetailField()) return nullptr;
  if (AGateway.GetTableInfo(field->MasterTable()) == nullptr) return nullptr;
  return field;
}

std::string LinkAlias(const std::string& T, const std::string& M, int32_t Unq) {
  return T == "BKG" ? M : M + "_" + T + std::to_string(Unq);
}

}  // namespace

std::string GetBkgFieldTableLinkedTableName(gateway::TGetDbData& AGateway,
                                            const core::RFieldTable& AFieldTable, int32_t Unq) {
  schema::TFieldInfo* field = LinkedField(AGateway, AFieldTable);
  if (field == nullptr) return AFieldTable.TableName;
  const std::string T = ElementTable(AGateway, AFieldTable)->TableName();
  return LinkAlias(T, AGateway.GetTableInfo(field->MasterTable())->TableName(), Unq);
}

std::string GetBkgFieldTableLinkedFieldName(gateway::TGetDbData& AGateway,
                                            const core::RFieldTable& AFieldTable, int32_t Unq) {
  schema::TFieldInfo* field = LinkedField(AGateway, AFieldTable);
  if (field == nullptr) return AFieldTable.FieldName;
  const std::string T = ElementTable(AGateway, AFieldTable)->TableName();
  const std::string M = AGateway.GetTableInfo(field->MasterTable())->TableName();
  return field->FieldName() + "__" + (T == "BKG" ? M + std::to_string(Unq) : LinkAlias(T, M, Unq));
}

void AddFieldTableArrayToSqlObj(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql,
                                const core::TFieldTableArray& AFieldTableArray,
                                bool AAddSortFields, core::TDateTime AStart, core::TDateTime AEnd) {
  for (size_t f = 0; f < AFieldTableArray.size(); ++f) {
    const core::RFieldTable& element = AFieldTableArray[f];
    schema::TTableInfo* table = ElementTable(AGateway, element);
    schema::TFieldInfo* field = ShownField(AGateway, element);
    if (field == nullptr) {
      // A field the schema does not know, of a table bookings do not reach,
      // or one the user may not read: the text "N/A" stands in under the
      // element's name when that name can be an alias, and no other name
      // of the list reaches the SQL. A reached table still gives its id.
      if (table != nullptr && !gateway::IsTableAdded(ASql, table->TableName())) {
        const std::string T = table->TableName();
        ASql.AddSQLTable(T, T);
        ASql.AddSQLJoin("BKG", "BKG_" + T + "_ID", T, T + "_ID", sql::sjLeftOuter);
      }
      if (table != nullptr && !gateway::IsFieldAdded(ASql, table->TableName() + "_ID"))
        ASql.AddSQLField(table->TableName(), table->TableName() + "_ID");
      if (IsPlainAlias(element.FieldName) && !gateway::IsFieldAdded(ASql, element.FieldName))
        ASql.AddSQLField("", Quoted("N/A"), element.FieldName);
      continue;
    }
    const std::string T = table->TableName();
    const std::string F = field->FieldName();
    if (!gateway::IsTableAdded(ASql, T)) {
      ASql.AddSQLTable(T, T);
      ASql.AddSQLJoin("BKG", "BKG_" + T + "_ID", T, T + "_ID", sql::sjLeftOuter);
    }
    if (!gateway::IsFieldAdded(ASql, T + "_ID")) ASql.AddSQLField(T, T + "_ID");
    if (LinkedField(AGateway, element) != nullptr) {
      const std::string M = AGateway.GetTableInfo(field->MasterTable())->TableName();
      const std::string L = GetBkgFieldTableLinkedTableName(AGateway, element, static_cast<int32_t>(f));
      const std::string V = GetBkgFieldTableLinkedFieldName(AGateway, element, static_cast<int32_t>(f));
      const std::string descr = M + gateway::GetDescrPostFix(M);
      if (!gateway::IsTableAliasAdded(ASql, L)) {
        ASql.AddSQLTable(M, L);
        ASql.AddSQLJoin(T, F, L, M + "_ID", sql::sjLeftOuter);
      }
      if (!gateway::IsFieldAdded(ASql, L + "_ID")) ASql.AddSQLField(T, T + "_ID", L + "_ID");
      if (!gateway::IsFieldAdded(ASql, V)) ASql.AddSQLField(L, descr, V);
      if (AAddSortFields) ASql.AddSQLSortField(L, descr);
      continue;
    }
    auto* calc = dynamic_cast<schema::TTableFunctionFieldInfo*>(field);
    if (!gateway::IsFieldAdded(ASql, F)) {
      if (calc == nullptr)
        ASql.AddSQLField(T, F);
      else if (!calc->HasParameters())
        ASql.AddSQLField(T, kCalcPrefix + F, F, AStart, AEnd);
    }
    if (AAddSortFields) {
      if (calc == nullptr)
        ASql.AddSQLSortField(T, F);
      else
        ASql.AddSQLSortField("", F);
    }
  }
}

std::unique_ptr<sql::Tq3Query> GetTableQuery(gateway::TGetDbData& AGateway,
                                             const std::string& ATableName,
                                             const std::vector<std::string>& AFields,
                                             const std::string& ACondition,
                                             const std::vector<std::string>* AOrderByFields,
                                             sql::TSQLSortType ASortType) {
  if (!AGateway.Connected()) return nullptr;
  schema::TTableInfo* table = AGateway.GetTableInfo(ATableName);
  if (table == nullptr) return nullptr;
  database::TQ3Database& session = RequireSession(AGateway);
  const std::string T = table->TableName();
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  try {
    object->AddSQLTable(T, T, false, "", true);
    // Fields the schema does not know and fields the user may not read
    // are left out.
    for (const std::string& name : AFields) {
      schema::TFieldInfo* stored = table->GetFieldInfo(name);
      schema::TFieldInfo* calc = stored == nullptr ? table->GetFunctionFieldInfo(name) : nullptr;
      if (!gateway::TGetDbData::IsFieldVisible(stored != nullptr ? stored : calc)) continue;
      if (stored != nullptr)
        object->AddSQLField(T, stored->FieldName(), name);
      else
        object->AddSQLField(T, kCalcPrefix + calc->FieldName(), name);
    }
    bool sorted = false;
    if (AOrderByFields != nullptr)
      for (const std::string& name : *AOrderByFields)
        if (schema::TFieldInfo* field = table->GetFieldOrFunctionField(name, false);
            gateway::TGetDbData::IsFieldVisible(field)) {
          object->AddSQLSortField(T, field->FieldName());
          sorted = true;
        }
    if (sorted) object->SetSortType(ASortType);
    object->SetCondition(ACondition);
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
  return OpenBookingQuery(session, *object);
}

std::string GetFormattedDateField(gateway::TGetDbData& AGateway, schema::TField& AField,
                                  schema::TFieldInfo* AFieldInfo) {
  const core::TFieldType type = AFieldInfo != nullptr ? AFieldInfo->FieldType() : AField.DataType();
  const std::string& dateFormat = AGateway.FDateFormat;
  const bool showsTime = dateFormat.find_first_of("hHnNsS") != std::string::npos;
  if (type == core::ftDateTime && !showsTime)
    return core::FormatDateTime(dateFormat + "   " + AGateway.FTimeFormat, AField.AsDateTime());
  return core::FormatDateTime(dateFormat, AField.AsDateTime());
}

}  // namespace kov::bookingdata
