#include "gateway/selection/esc_condition.h"

#include <cstdint>
#include <memory>

#include "core/text/sql_text.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "core/xml/xml_readers.h"
#include "gateway/data_gateway.h"
#include "gateway/selection/kvp_sel_utils.h"
#include "gateway/text_numbers.h"
#include "platform/convert_error.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"

namespace kov::gateway {

namespace {

// "(RES.RES_ID in (select L_RES_ID from L where L_V_ID in (select min(V_ID)
// from V where _TRIM(V_DESCR) <AMatch> group by _TRIM(V_DESCR))))": the
// resources linked to a value of V whose description matches, a description
// that V holds twice standing for its first row only.
std::string LinkedValueCondition(const std::string& L, const std::string& V,
                                 const std::string& AMatch) {
  return "(RES.RES_ID in (select " + L + "_RES_ID from " + L + " where " + L + "_" + V +
         "_ID in (select min(" + V + "_ID) from " + V + " where _TRIM(" + V + "_DESCR) " +
         AMatch + " group by _TRIM(" + V + "_DESCR))))";
}

// One entry's condition; empty when it restricts nothing.
std::string EntryCondition(schema::TTableInfo* ARes, const TEscData& AEntry, size_t AIndex) {
  std::string value =
      AEntry.FValue.IsNull() || AEntry.FValue.IsEmpty() ? std::string() : AEntry.FValue.AsString();
  if (value == "[All]") value.clear();
  if (core::Trim(value).empty()) return {};
  if (AEntry.IsSkl) return "(RESBLOBSEARCH3" + std::to_string(AIndex) + ".ContainsScore > 0)";
  schema::TFieldInfo* field = ARes != nullptr ? ARes->GetFieldOrFunctionField(AEntry.FLookup) : nullptr;
  if (field == nullptr) return {};
  const bool calc = dynamic_cast<schema::TTableFunctionFieldInfo*>(field) != nullptr;
  schema::TTableFieldInfo* stored = field->AsTableField();
  const bool linked = stored != nullptr && stored->MultiValueType() == schema::mv_Linked;
  std::string oper = OPER_EQUALS;
  if (!AEntry.FIsMultiVal) {
    if (field->IsDetailField()) {
      int32_t id = -1;
      if (!TryTextToInt32(std::string(core::Trim(value)), id)) id = -1;
      if (id <= 0) return {};
      value = std::to_string(id);
    } else {
      // Text becomes a quoted parameter; numbers, Booleans and dates are
      // checked to be of the field's type and written as the SQL's literals.
      value = BuildSelection(oper, AEntry.FValue, field->FieldType(), false);
      if (value.empty())
        throw EConvertError("The field " + field->FieldName() + " cannot be searched by a value");
    }
  } else if (!(AEntry.FUseAndOperator && linked)) {
    oper = OPER_IN;
    value = core::GetHistXmlAsSql(value, field->IsDetailField(), " ");
    if (value.empty()) return {};
  }
  if (calc) return "_FN(" + field->FieldName() + ", RES, RES) " + oper + " " + value;
  if (!linked) return "RES." + field->FieldName() + " " + oper + " " + value;
  const std::string V = field->GetMultiValueTable();
  const std::string& L = stored->MultiValueLinkTable();
  if (!(AEntry.FIsMultiVal && AEntry.FUseAndOperator))
    return LinkedValueCondition(L, V, oper + " " + value);
  // Every listed value must be linked to the resource.
  const std::unique_ptr<core::TStringList> names = core::GetHistXmlAsList(value);
  std::string all;
  for (int32_t i = 0; names != nullptr && i < names->Count(); ++i)
    all += (all.empty() ? "" : " AND ") +
           LinkedValueCondition(L, V, "= _PRM(" + core::QuotedStr((*names)[i]) + ", s)");
  return all.empty() ? std::string() : "(" + all + ")";
}

}  // namespace

std::string GetEscCondition(IGetDBData& ADb, const std::vector<TEscData>& AEscFields,
                            bool /*AIncSklCond*/) {
  schema::TTableInfo* res = ADb.GetTableInfo("RES");
  std::string condition;
  for (size_t j = 0; j < AEscFields.size(); ++j) {
    const std::string entry = EntryCondition(res, AEscFields[j], j);
    if (!entry.empty()) condition += (condition.empty() ? "" : " AND ") + entry;
  }
  return condition;
}

}  // namespace kov::gateway
