// Attribute fields: values of the skills attribute catalogue, addressed by a
// compound column name and read through correlated sub-queries.

#include "core/text/text_utils.h"
#include "platform/exception.h"
#include "sql/database.h"
#include "sql/expressions/invariant_text.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/attribute_names.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

namespace {

// Decides whether a part of a compound name is an ID or a name. Nine digits at most keep std::stoi
// within int32_t (999999999 fits); longer digit strings count as names. On false, value is left as
// it was.
bool AsNonNegative(const std::string& text, int32_t& value) {
  if (!IsInvariantInteger(text) || text.size() > 9 || text[0] == '-' || text[0] == '+')
    return false;
  value = std::stoi(text);
  return true;
}

}  // namespace

// Cuts at the first two separators only: "A_B_C_D" gives "A", "B" and "C_D", the last still
// holding field and sub-type. Parts that do not occur are not assigned, so callers pass in empty
// strings.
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

namespace {

// Reads a compound name that has no "ATTR_" prefix.
void ReadAttributeName(const SqlAttributeCatalogue& Catalogue, const std::string& name,
                       std::string& AttrSet, RAttr& Attr, RAttrField& AttrFld,
                       std::string& subType) {
  std::string attrPart, fieldPart;
  SplitParts(name, AttrSet, attrPart, fieldPart, '_');
  int32_t attrID = 0;
  Attr = AsNonNegative(attrPart, attrID) ? Catalogue.GetAttr(attrID) : Catalogue.GetAttr(attrPart);
  const RAttrClass attrClass = Catalogue.GetAttrClass(Attr.AttrClass);
  // A name without a field part means the field called like the attribute's class.
  if (fieldPart.empty()) fieldPart = attrClass.Name;
  std::string left, right;
  core::SplitAttributeNameToFirstSeparator(fieldPart, left, right, u'_');
  subType = right.empty() ? std::string("VAL") : UpperText(right);
  int32_t fieldID = 0;
  // Take "3_12_LEVEL_TXT": the set is "3", the attribute has ID 12, left is "LEVEL" and right is
  // "TXT". As "LEVEL" is no number, the fields are compared by name, ignoring case, and the first
  // match wins.
  const bool byID = AsNonNegative(left, fieldID);
  for (const RAttrField& f : attrClass.fields)
    if (byID ? f.ID == fieldID : SameText(f.Name, left)) {
      AttrFld = f;
      return;
    }
  throw Exception("Couldn't find field for attribute");
}

}  // namespace

bool GetsetAttrField(const SqlAttributeCatalogue& Catalogue, const std::string& AName,
                     std::string& AttrSet, RAttr& Attr, RAttrField& AttrFld, std::string& subType) {
  AttrSet.clear();
  Attr = RAttr();
  AttrFld = RAttrField();
  subType.clear();
  // The outputs are cleared before this call because it may throw, and because SplitParts leaves
  // missing parts untouched.
  ReadAttributeName(Catalogue, StartsWith(AName, "ATTR_") ? AName.substr(5) : AName, AttrSet, Attr,
                    AttrFld, subType);
  return true;
}

std::string TQ3DBSQL::GetSubQueryForAttrField(const TTableInfo* Tbl, const std::string& TblAlias,
                                              const std::string& Name) {
  // The catalogue changes as attributes are defined.
  NoteReadBeyondItems();
  SqlAttributeCatalogue* catalogue = fDB ? fDB->AttrCollection() : nullptr;
  if (!catalogue || !Tbl)
    throw Exception("The attribute field " + Name + " needs the attribute catalogue and its table");
  std::string setPart, subType;
  RAttr attr;
  RAttrField fieldRec;
  ReadAttributeName(*catalogue, Name, setPart, attr, fieldRec, subType);
  const RAttrField* field = &fieldRec;
  int32_t setID = 0;
  // A set given by number is used as it is; a name is looked up through the table that owns the
  // field.
  if (!AsNonNegative(setPart, setID)) setID = Tbl->GetAttributeSetID(setPart);
  // The table that holds values of this type; its name is also the prefix of its columns, hence
  // the repeated v below.
  const std::string v = catalogue->GetAttrFieldType(field->FieldType).Table;
  // Shared by both queries below. The TBL_ID comparison refers to the outer statement's alias,
  // which ties the sub-query to the current row.
  const std::string keys = v + "_ACF_ID = " + std::to_string(field->ID) + " and " + v +
                           "_ATR_ID = " + std::to_string(attr.ID) + "  and " + v +
                           "_TBL_ID = " + TblAlias + "." + Tbl->IDFieldName() + " and " + v +
                           "_ATB_ID = " + std::to_string(setID);
  // Without a levels group there is nothing to translate the value with, so "LVL" and "TXT" give
  // the plain value too.
  if (field->LevelsGroup == 0 || subType == "VAL")
    return "(Select " + v + "_VALUE from " + v + " where " + keys + ")";
  if (subType != "LVL" && subType != "TXT") return std::string();
  // Picks the level whose range holds the value, lower bound included and upper bound excluded.
  // With levels starting at 0 and 10, a value of 10 belongs to the second; a null ALV_NEXT_VALUE
  // marks the open top level.
  return "(Select " + std::string(subType == "LVL" ? "ALV_LVL" : "ALV_DESCR") + " from " + v +
         ", ALV where " + keys + "  and ALV_ALG_ID = " + std::to_string(field->LevelsGroup) +
         " and ALV_VALUE <= " + v + "_VALUE and (ALV_NEXT_VALUE > " + v +
         "_VALUE or ALV_NEXT_VALUE is Null))";
}

}  // namespace kov::sql
