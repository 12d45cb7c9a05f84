// The metadata tables the schema load reads after the links: the structure
// signature (CDE), attribute sets (ATB), field attributes (FLD), field
// defaults (FDD) and drop-down fields (DDF), and the probe of FDD that tells
// how FLD and FDD name their tables.

#include <initializer_list>
#include <string>
#include <utility>

#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "core/variant/variant_text.h"
#include "database/schema_load/metadata_rows.h"
#include "database/schema_load/schema_load.h"
#include "database/session.h"
#include "platform/convert_error.h"
#include "platform/exception.h"
#include "schema/debug_output.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/security_sets.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/expressions/invariant_text.h"

namespace kov::database {

namespace {

// Positions from this value on are taken as not given.
constexpr int32_t kNoPositionFrom = 100000;

// Just the word itself in any case counts; "1", "yes" or "true" with blanks around it are false.
bool IsTrue(const std::string& value) { return core::UpperAscii(value) == "TRUE"; }

// The value of the word (any case) among the words; false for another word.
template <class T>
bool WordValue(const std::string& word, std::initializer_list<std::pair<const char*, T>> words,
               T& value) {
  // Without a match the value is left untouched, so the caller's starting value serves as the
  // default.
  for (const auto& [text, meaning] : words) {
    if (!core::SameText(word, text)) continue;
    value = meaning;
    return true;
  }
  return false;
}

schema::TTableInfo* TableNamed(schema::TTableStructure& structure, const std::string& name) {
  return structure.GetTable(structure.IndexOf(name));
}

// POS: a number below kNoPositionFrom places the field; the table's next
// free position moves past it.
void ApplyPosition(schema::TFieldInfo& field, schema::TTableInfo& table, const std::string& value) {
  int64_t number = -1;
  // Text that is no number, or a number outside the range, becomes -1. The bounds also make the
  // cast to 32 bits lossless and keep position + 1 from overflowing.
  if (core::ParseVariantInteger(value, number) != core::TextNumber::Ok || number < INT32_MIN ||
      number >= kNoPositionFrom)
    number = -1;
  const auto position = static_cast<int32_t>(number);
  field.SetPosition(position);
  // With NextPos at 5, position 12 moves it to 13, while position 3 leaves it at 5. Fields that
  // get their position later are then placed behind those given here.
  if (position >= table.NextPos()) table.SetNextPos(position + 1);
}

// The attributes stored and calculated fields share; false for any other.
bool ApplyCommonAttribute(schema::TFieldInfo& field, schema::TTableInfo& table,
                          const std::string& attribute, const std::string& value) {
  // The attribute must arrive in upper case, as LoadFieldAttributes passes it; the comparisons
  // here are exact.
  if (attribute == "EXP") {
    field.SetFieldExplanation(value);
  } else if (attribute == "POS") {
    ApplyPosition(field, table, value);
  } else if (attribute == "SMT") {
    schema::TFieldSumType sum{};
    // An unknown word leaves the sum type alone, but the attribute still counts as handled and the
    // method returns true.
    if (WordValue(value,
                  {{"Count", schema::stCount},
                   {"Minimum", schema::stMinimum},
                   {"Maximum", schema::stMaximum},
                   {"Sum", schema::stSum},
                   {"Average", schema::stAverage}},
                  sum))
      field.SetSumType(sum);
  } else if (attribute == "TOT") {
    // TOT assigns both ways, so any value but TRUE turns the total off. HID below can just switch
    // hiding on.
    field.SetDoTotal(IsTrue(value));
  } else if (attribute == "HID") {
    if (IsTrue(value)) field.SetHidden(true);
  } else if (attribute == "LNK") {
    schema::TFieldlinkType link{};
    if (WordValue(value, {{"File", schema::ltFile}, {"URL", schema::ltURL}}, link))
      field.SetLinkType(link);
  } else if (attribute == "NTY") {
    // The text is converted before the setter runs, so a conversion error leaves the field as it
    // was and ends this row in EachRow.
    field.SetNumFormattingID(sql::TextToInt32(value));
  } else if (attribute == "DCP") {
    field.SetDecimalDigits(sql::TextToInt32(value));
  } else {
    return false;
  }
  return true;
}

// ALI: a value that says something new becomes the description.
void ApplyAlias(schema::TFieldInfo& field, const std::string& value) {
  // BuildFields starts a stored field with its column name as description. A row that repeats the
  // field name is ignored, so it cannot undo an alias given earlier.
  if (value != field.GetFieldDescription() && value != field.FieldName())
    field.SetFieldDescription(value);
}

void ApplyStoredAttribute(schema::TTableStructure& structure, schema::TTableInfo& table,
                          schema::TTableFieldInfo& field, const std::string& attribute,
                          const std::string& value) {
  // The shared attributes come first; the chain below sees what ApplyCommonAttribute did not
  // recognise, and a code unknown to both has no effect.
  if (ApplyCommonAttribute(field, table, attribute, value)) return;
  if (attribute == "ALI") {
    ApplyAlias(field, value);
    // The audit table repeats the columns of its base, so the alias is carried over to the field
    // of the same name in <TABLE>_LOG. HasAudit is set by LoadSchemaTables, which must have run
    // before.
    if (!table.HasAudit()) return;
    if (schema::TTableInfo* log = TableNamed(structure, table.TableName() + "_LOG"))
      if (schema::TTableFieldInfo* logged = log->GetFieldInfo(field.FieldName()))
        ApplyAlias(*logged, value);
  } else if (attribute == "ACC") {
    field.SetFieldProductSecurity(schema::IntToSecurity(sql::TextToInt32(value)));
  } else if (attribute == "DEF") {
    schema::TFieldDefaultType type{};
    // An unknown word keeps the present default type, unlike CCD below, where it resets the type
    // to ccd_Normal.
    if (WordValue(value,
                  {{"ONLY", schema::fdt_Only},
                   {"DISTINCT", schema::fdt_Distinct},
                   {"USE", schema::fdt_Use},
                   {"NONE", schema::fdt_None}},
                  type))
      field.SetDefaultType(type);
  } else if (attribute == "CCD") {
    schema::TCCDefaultType type = schema::ccd_Normal;
    WordValue(value,
              {{"AUTO", schema::ccd_auto},
               {"FIXED", schema::ccd_fixed},
               {"AUTOGEN", schema::ccd_autoGen}},
              type);
    field.SetCCDefaultType(type);
  } else if (attribute == "DFV") {
    // Trimming serves the test for blank text alone; a value that passes is stored with its
    // blanks.
    if (core::Trim(value).empty()) return;
    field.SetDefaultValue(value);
    // The value is also entered in the field's list of defaults, with an empty driving formula.
    // LoadFieldDefaults adds its rows through the same call.
    field.AddDefault(value, std::string());
  } else if (attribute == "DRV") {
    field.SetDrivingFormulaPrefix(value);
  } else if (attribute == "MND") {
    // MND, MTV, CBD and CSD can switch their property on but not off: a row with FALSE changes
    // nothing.
    if (IsTrue(value)) field.SetMandatory(true);
  } else if (attribute == "MTV") {
    if (IsTrue(value)) field.SetMultivalue(true);
  } else if (attribute == "CBD") {
    if (IsTrue(value)) field.SetCopyByDefault(true);
  } else if (attribute == "CSD") {
    if (IsTrue(value)) field.setCaseSensitiveDefaults(true);
  }
}

void ApplyCalculatedAttribute(schema::TTableInfo& table, schema::TTableFunctionFieldInfo& field,
                              const std::string& attribute, const std::string& value) {
  if (ApplyCommonAttribute(field, table, attribute, value)) return;
  if (attribute == "ALI") {
    // Set without the checks of ApplyAlias, so here even the field's own name replaces the
    // description.
    field.SetFieldDescription(value);
  } else if (attribute == "MND") {
    bool mandatory = false;
    // Unlike the stored field's MND, this accepts a false value and clears the property. Text that
    // is no boolean raises the error EachRow reports, and the row is skipped.
    if (!core::ParseVariantBoolean(value, mandatory))
      throw EConvertError("'" + value + "' is not a valid boolean value");
    field.SetMandatory(mandatory);
  }
}

// Runs one row's work; a row whose values do not convert is reported on the
// debug output and skipped, so that one bad value does not lose the rows
// after it.
template <class Work>
void EachRow(TMetadataRows& rows, Work work) {
  // A return inside work ends that row alone, and Next runs after a reported error too, so the
  // loop moves on. Errors other than the two conversion kinds leave the loop and end the read in
  // the caller's handler.
  for (; !rows.Eof(); rows.Next()) {
    try {
      work();
    } catch (const EConvertError& e) {
      schema::Q3DSBreakableOutputDebugString(e.Message());
    } catch (const core::EVariantError& e) {
      schema::Q3DSBreakableOutputDebugString(e.Message());
    }
  }
}

}  // namespace

bool ProbeTableCodeNaming(TQ3Database& Session) {
  try {
    // The condition matches no row, but the result still carries the column names, which is all
    // the probe needs.
    TMetadataRows rows(Session, "FDD", "1 = 0");
    return rows.HasColumn("FDD_TBL_CODE");
  } catch (const kov::Exception&) {
    return false;
  }
}

std::string ReadStructureSignature(TQ3Database& Session) {
  try {
    TMetadataRows rows(Session, "CDE", "CDE_CODE = 'STRUCT' and CDE_CAT = 'STRUCT'");
    // If several rows match, the first one counts. Eof has to be tested before the value is read,
    // as there may be no row.
    return rows.Eof() ? std::string() : rows.Text("CDE_VAL");
  } catch (const kov::Exception&) {
    return std::string();
  }
}

void LoadAttributeSets(TQ3Database& Session, schema::TTableStructure& Structure) {
  try {
    TMetadataRows rows(Session, "ATB");
    EachRow(rows, [&] {
      schema::TTableInfo* table = TableNamed(Structure, rows.Text("ATB_TBL"));
      if (!table) return;
      // Read before the table is changed, so a row whose ATB_ID does not convert leaves no trace
      // on the table.
      const int32_t id = rows.Value("ATB_ID").AsInteger();
      table->SetHasAttributes(true);
      table->AddAttributeSet(rows.Text("ATB_SETNAME"), id);
    });
  } catch (const kov::Exception&) {
    // the read ends; the sets added so far stay
  }
}

void LoadFieldAttributes(TQ3Database& Session, schema::TTableStructure& Structure,
                         bool TableCodeNaming) {
  // The flag must be the answer of ProbeTableCodeNaming for this database: asking for a column FLD
  // lacks raises an error instead of giving an empty name.
  const std::string tableColumn = TableCodeNaming ? "FLD_TBL_CODE" : "FLD_TBL";
  try {
    TMetadataRows rows(Session, "FLD");
    EachRow(rows, [&] {
      schema::TTableInfo* table = TableNamed(Structure, rows.Text(tableColumn));
      if (!table) return;
      const std::string name = rows.Text("FLD_NAME");
      const std::string attribute = core::UpperAscii(rows.Text("FLD_ATTRIBUTE"));
      const std::string value = rows.Text("FLD_VALUE");
      // A stored field hides a calculated one of the same name, and a row that names neither is
      // passed over.
      if (schema::TTableFieldInfo* stored = table->GetFieldInfo(name))
        ApplyStoredAttribute(Structure, *table, *stored, attribute, value);
      else if (schema::TTableFunctionFieldInfo* calculated = table->GetFunctionFieldInfo(name))
        ApplyCalculatedAttribute(*table, *calculated, attribute, value);
    });
  } catch (const kov::Exception&) {
    // the read ends; the attributes applied so far stay
  }
}

void LoadFieldDefaults(TQ3Database& Session, schema::TTableStructure& Structure,
                       bool TableCodeNaming) {
  const std::string tableColumn = TableCodeNaming ? "FDD_TBL_CODE" : "FDD_TBL";
  try {
    TMetadataRows rows(Session, "FDD");
    // Asked once up front because older layouts of FDD may lack the column, and Text would raise
    // an error for it.
    const bool withFormula = rows.HasColumn("FDD_DRIVING_FORMULA");
    // The values are taken as text with nothing to convert, so the loop does without EachRow, and
    // an error in one row ends the read.
    for (; !rows.Eof(); rows.Next()) {
      schema::TTableInfo* table = Structure.GetTableInfo(rows.Text(tableColumn));
      if (!table) continue;
      schema::TTableFieldInfo* field = table->GetFieldInfo(rows.Text("FDD_FIELD"));
      if (!field) continue;
      field->AddDefault(rows.Text("FDD_VALUE"),
                        withFormula ? rows.Text("FDD_DRIVING_FORMULA") : std::string());
    }
  } catch (const kov::Exception&) {
    // the read ends; the defaults added so far stay
  }
}

void LoadDropDownFields(TQ3Database& Session, schema::TTableStructure& Structure) {
  // Checked first so that no query is sent for a table that the structure does not have.
  if (!Structure.GetTableInfo("DDF")) return;
  try {
    // The first sort field brings a table's rows together for the lookup below; the second sets
    // the order in which its drop-down fields are added.
    TMetadataRows rows(Session, "DDF", std::string(), {"DDF_TBL", "DDF_FLDORDER"});
    std::string lastName;
    schema::TTableInfo* table = nullptr;
    EachRow(rows, [&] {
      const std::string name = rows.Text("DDF_TBL");
      // The table is looked up again when the name changes: rows BKG, BKG, RES take two lookups.
      // Both variables live outside the lambda so that they last from row to row. An unknown name
      // leaves table null and is looked up anew on each of its rows.
      if (!table || name != lastName) {
        table = TableNamed(Structure, name);
        lastName = name;
      }
      if (!table) return;
      // Converted before AddDropDownField is called, so a bad width drops the whole field while
      // the table's other fields still load.
      const int32_t width = rows.Value("DDF_FLDWIDTH").AsInteger();
      table->AddDropDownField(rows.Text("DDF_FLD"), rows.Text("DDF_DISPLAYNAME"), width);
    });
  } catch (const kov::Exception&) {
    // the read ends; the fields added so far stay
  }
}

}  // namespace kov::database
