// The session's own schema load and the operations on a loaded schema that
// go with it: the filter groups, the staleness test of a cached schema, the
// order of calculated fields and the reading of flag columns.

#include <memory>
#include <string>

#include "core/db/dataset.h"
#include "core/ini/config_ini.h"
#include "core/log/core_log.h"
#include "core/text/text_file_reader.h"
#include "database/scripts/calc_script_reader.h"
#include "database/schema_load/filter_groups.h"
#include "database/schema_load/schema_load.h"
#include "database/scripts/script_out.h"
#include "database/session.h"
#include "platform/exception.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/data_layer_settings.h"
#include "sql/query.h"

namespace kov::database {

namespace {

// Clears the session's script-out callback when the load ends, however it
// ends, before the script writer it calls is freed.
class ScriptOutScope {
 public:
  explicit ScriptOutScope(Callback<void(const std::string&)>& sink) : sink_(sink) {}
  ~ScriptOutScope() { sink_ = nullptr; }
  // A copy would clear the callback when it was destroyed, while the load might still be writing
  // through it.
  ScriptOutScope(const ScriptOutScope&) = delete;
  ScriptOutScope& operator=(const ScriptOutScope&) = delete;

 private:
  Callback<void(const std::string&)>& sink_;
};

}  // namespace

// Loads a whole schema in a fixed order: stored tables, script fields, virtual tables, metadata
// rows, the check of calculated fields, the database's own functions, copies and saved links, and
// last the indexes. The new structure is handed to SetStructure before it is filled, so an
// exception that leaves this method leaves the session with a partly loaded one.
TQ3Database::TStructureRef TQ3Database::GetStructure() {
  auto structure = std::make_shared<schema::TTableStructure>();
  // Taken before the load starts, so StructureInvalid counts the schema's age from the beginning
  // of the load and not from its end.
  structure->StructureSig.StructureTS = core::LocalNow();
  SetStructure(structure);
  const TSchemaLoadSettings settings = ReadSchemaLoadSettings(core::ConfigIni());
  const sql::TDataLayerSettings& layer = sql::DataLayerSettings();
  TLinkSave links;
  // Captures links by reference, so it must not be kept beyond this call. Both script reads below
  // share it.
  const TLinkSaveProc saveLink =
      [&links](const std::string& MasterTable, const std::string& MasterField,
               const std::string& DetailTable, const std::string& DetailField,
               const std::string& MasterLinkName, const std::string& DetailLinkName,
               schema::TLinkDeletionType DeletionType) {
        links.AddLink(MasterTable, MasterField, DetailTable, DetailField, MasterLinkName,
                      DetailLinkName, DeletionType);
      };

  const bool tableCodeNaming = ProbeTableCodeNaming(*this);
  LoadSchemaTables(*this, *structure, settings);
  // StructureInvalid later compares this value with the one in the database.
  structure->StructureSig.StructureVal = ReadStructureSignature(*this);

  try {
    GetFnFieldsDetails(*structure, layer.StringOverridesFile, saveLink);
  } catch (const kov::Exception&) {
    // a faulty override script adds what it read before the fault
  }
  // With this setting on, a missing file ends the load with an exception; without it, the test
  // below merely logs the loss.
  if (layer.checkcalcfieldExists) {
    const std::unique_ptr<core::TTextFileReader> script = GetFileReader(layer.CalcFieldsFile);
    if (!script || !script->Exists())
      throw EDatabaseSessionError("Calcfields location is invalid: " + layer.CalcFieldsFile);
  }
  // The schema loads without what the file would add, but a server whose
  // file is missing or faulty must say so: its calculated fields are gone.
  if (!layer.CalcFieldsFile.empty()) {
    const std::unique_ptr<core::TTextFileReader> script = GetFileReader(layer.CalcFieldsFile);
    if (!script || !script->Exists())
      core::Log("The calculated-fields file " + layer.CalcFieldsFile +
                " cannot be read: the schema has none of its fields");
  }
  try {
    GetFnFieldsDetails(*structure, layer.CalcFieldsFile, saveLink);
  } catch (const kov::Exception& e) {
    // as above
    core::Log("The calculated-fields file " + layer.CalcFieldsFile + " stops at a fault: " +
              e.what());
  }
  // Virtual tables get their stored fields here, once both scripts have been read. One that fails
  // does not stop the others.
  for (int32_t i = 0; i < structure->Count(); ++i) {
    schema::TTableInfo* table = structure->GetTable(i);
    if (!table || !table->VirtualTable()) continue;
    try {
      BuildFields(*this, *table, nullptr, settings);
    } catch (const kov::Exception&) {
      // a view that cannot be probed keeps no stored fields
    }
  }
  // Views made up to now may lack the fields just built.
  ForgetTableViews();

  LoadAttributeSets(*this, *structure);
  // Must come before CheckCalculatedFields, which renumbers the stored fields and gives a position
  // to those still at -1: the multi-value fields added here need both.
  LoadTableLinks(*this, *structure, settings);
  LoadTableDescriptions(*this, *structure);
  LoadFieldAttributes(*this, *structure, tableCodeNaming);
  LoadFieldDefaults(*this, *structure, tableCodeNaming);
  LoadDropDownFields(*this, *structure);
  ForgetTableViews();
  CheckCalculatedFields(*this, *structure);

  {
    // Declared before clearSink so that it is destroyed after it: the callback is cleared while
    // the writer still exists.
    std::unique_ptr<TBaseScriptOut> scriptOut;
    const ScriptOutScope clearSink(ScriptOutFN);
    // Drops a callback left from before, so that nothing is written when no script file is named.
    ScriptOutFN = nullptr;
    if (!layer.StoredProcScriptFile.empty()) {
      scriptOut = GetScriptOut(layer.StoredProcScriptFile);
      TBaseScriptOut* out = scriptOut.get();
      // Holds a bare pointer; scriptOut keeps the writer alive until the block ends.
      ScriptOutFN = [out](const std::string& Line) { out->AddScriptLine(Line); };
    }
    ProcessDBCalcfields(UseDBCalcFields() && sql::CreateStoredFns());
  }
  ForgetTableViews();
  // Runs after the check, so the copies are made from calculated fields whose texts and order are
  // already settled.
  CopyCFETCalculatedFields(*this, *structure);
  links.SaveLinksToStructure(*structure);
  ExpandOutInheritedFF(*structure);

  // The indexes are built from names and descriptions, so a step that adds, renames or describes
  // fields belongs above this loop.
  for (int32_t i = 0; i < structure->Count(); ++i) {
    schema::TTableInfo* table = structure->GetTable(i);
    if (!table) continue;
    table->getOrderedFieldList();
    table->FieldsList().IndexNames();
    table->FieldsList().IndexDescriptions();
  }
  structure->IndexNames();
  structure->IndexDescriptions();
  ForgetTableViews();

  // Reached only by a load that succeeded: after an exception the setting stays on, and the next
  // load creates the functions again.
  if (sql::CreateStoredFns() && OnceonlyCreateStoredFns()) sql::SetCreateStoredFns(false);
  return structure;
}

// Each call reads the groups into a new list, which the caller shares in owning.
TQ3Database::TStringListRef TQ3Database::GetFilterGroups(const TStructureRef& Structure) {
  auto groups = std::make_shared<core::TStringList>();
  ReadFilterGroups(*this, Structure.get(), *groups);
  return groups;
}

// Goes from the cheapest test to the dearest: age, then script files, then a query. A timeout of 0
// makes every schema stale, and a negative one turns the age test off. The timeout is in the unit
// of LocalNow: a schema stamped 100.0 with timeout 0.5 is stale from 100.5 on.
bool TQ3Database::StructureInvalid(const schema::TTableStructure& Structure,
                                   double TimeoutStructure) {
  if (TimeoutStructure == 0) return true;
  if (TimeoutStructure > 0 &&
      Structure.StructureSig.StructureTS <= core::LocalNow() - TimeoutStructure)
    return true;
  // Any difference counts, so a file replaced by an older one also makes the schema stale.
  for (const schema::TDependentFileSig& file : Structure.StructureSig.DependentFilesTS)
    if (ScriptFileAge(file.FileName) != file.TS) return true;
  try {
    std::unique_ptr<sql::Tq3Query> query = GetQuery();
    const sql::TQueryReturn release{query};
    query->SQL().Clear();
    query->SQL().Add("Select CDE_VAL from CDE where CDE_CAT = 'STRUCT' and CDE_CODE = 'STRUCT'");
    query->Open();
    core::TDataSet& data = query->DS();
    // A missing row counts as unchanged, whatever value was saved at load time.
    const bool changed =
        !data.Eof() && core::VarToStr(data.FieldValue(0)) != Structure.StructureSig.StructureVal;
    query->Close();
    return changed;
  } catch (const kov::Exception&) {
    // If the query fails, the cached schema is kept and not reloaded.
    return false;
  }
}

// Order group first, then description: group 1 "Z" comes before group 2 "A". Descriptions are
// compared byte by byte, so "Zeta" precedes "alpha". Equal fields give 0, and the stable sort in
// CheckTable then leaves them in their former order.
int32_t TQ3Database::CompareFNFields(schema::TTableFunctionFieldInfo& Item1,
                                     schema::TTableFunctionFieldInfo& Item2) {
  if (Item1.OrderGroup() != Item2.OrderGroup())
    return Item1.OrderGroup() < Item2.OrderGroup() ? -1 : 1;
  return Item1.GetFieldDescription().compare(Item2.GetFieldDescription());
}

// The column's type decides how the value is read. In a numeric column exactly 1 is true, so 2 and
// -1 are false; other types go through the variant's own conversion. Null and empty values are
// false and must be caught before any conversion.
bool TQ3Database::BoolFieldVal(core::TDataSet& Data, int32_t Column) {
  const core::Variant value = Data.FieldValue(Column);
  if (value.IsNull() || value.IsEmpty()) return false;
  switch (Data.FieldDataType(Column)) {
    case core::ftSmallint:
    case core::ftInteger:
    case core::ftWord:
    case core::ftLargeint:
    case core::ftFloat:
    case core::ftCurrency:
    case core::ftBCD:
      return value.AsDouble() == 1;
    default:
      return value.AsBoolean();
  }
}

// The caller owns the writer and must keep it for as long as a callback points to it.
std::unique_ptr<TBaseScriptOut> TQ3Database::GetScriptOut(const std::string& ScriptFile) {
  return std::make_unique<TSimpleDBScriptOut>(ScriptFile);
}

// Answers false without asking the database, and with that answer LinkLoader degrades no link:
// each keeps the deletion type of its kind.
bool TQ3Database::DBSchemaFKCascades(const std::string&, const std::string&, const std::string&,
                                     const std::string&) {
  return false;
}

}  // namespace kov::database
