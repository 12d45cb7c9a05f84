// Attribute fields: values of the skills attribute catalogue, addressed by a
// compound column name and read through correlated sub-queries.

#include "core/text/text_utils.h"
#include "platform/exception.h"
#include "sql/database.h"
#include "sql/expressions/invariant_text.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

namespace {

bool AsNonNegative(const std::string& text, int32_t& value) {
  if (!IsInvariantInteger(text) || text.size() > 9 || text[0] == '-' || text[0] == '+')
    return false;
  value = std::stoi(text);
  return true;
}

}  // namespace

void SplitParts(const std::string& Combined, std::string& SetPart, std::string& AttrPart,
                std::string& FieldPart, char Separator) {
  std::string rest;
  const size_t first = Combined.find(Separator);
  if (first != std::string::npos) {
    SetPart = Combined.substr(0, first);
    rest = Combined.substr(first + 1);
  }
  const size_t second = rest.find(Separator);
  if (second != std::string::npos) {
    AttrPart = rest.substr(0, second);
    FieldPart = rest.substr(second + 1);
  } else {
    AttrPart = rest;
  }
}

std::string TQ3DBSQL::GetSubQueryForAttrField(const TTableInfo* Tbl, const std::string& TblAlias,
                                              const std::string& Name) {
  SqlAttributeCatalogue* catalogue = fDB ? fDB->AttrCollection() : nullptr;
  if (!catalogue || !Tbl)
    throw Exception("The attribute field " + Name + " needs the attribute catalogue and its table");
  std::string setPart, attrPart, fieldPart;
  SplitParts(Name, setPart, attrPart, fieldPart, '_');
  int32_t setID = 0;
  if (!AsNonNegative(setPart, setID)) setID = Tbl->GetAttributeSetID(setPart);
  int32_t attrID = 0;
  const RAttr attr =
      AsNonNegative(attrPart, attrID) ? catalogue->GetAttr(attrID) : catalogue->GetAttr(attrPart);
  const RAttrClass attrClass = catalogue->GetAttrClass(attr.AttrClass);
  if (fieldPart.empty()) fieldPart = attrClass.Name;
  std::string left, right;
  core::SplitAttributeNameToFirstSeparator(fieldPart, left, right, u'_');
  const std::string subType = right.empty() ? std::string("VAL") : UpperText(right);
  int32_t fieldID = 0;
  const bool byID = AsNonNegative(left, fieldID);
  const RAttrField* field = nullptr;
  for (const RAttrField& f : attrClass.fields)
    if (byID ? f.ID == fieldID : SameText(f.Name, left)) {
      field = &f;
      break;
    }
  if (!field) throw Exception("Couldn't find field for attribute");
  const std::string v = catalogue->GetAttrFieldType(field->FieldType).Table;
  const std::string keys = v + "_ACF_ID = " + std::to_string(field->ID) + " and " + v +
                           "_ATR_ID = " + std::to_string(attr.ID) + "  and " + v +
                           "_TBL_ID = " + TblAlias + "." + Tbl->IDFieldName() + " and " + v +
                           "_ATB_ID = " + std::to_string(setID);
  if (field->LevelsGroup == 0 || subType == "VAL")
    return "(Select " + v + "_VALUE from " + v + " where " + keys + ")";
  if (subType != "LVL" && subType != "TXT") return std::string();
  return "(Select " + std::string(subType == "LVL" ? "ALV_LVL" : "ALV_DESCR") + " from " + v +
         ", ALV where " + keys + "  and ALV_ALG_ID = " + std::to_string(field->LevelsGroup) +
         " and ALV_VALUE <= " + v + "_VALUE and (ALV_NEXT_VALUE > " + v +
         "_VALUE or ALV_NEXT_VALUE is Null))";
}

}  // namespace kov::sql
