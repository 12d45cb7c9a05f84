/*
 * Builds the first layer of the schema from the database itself. LoadSchemaTables lists the tables
 * and has BuildFields probe each with a query that is opened for its columns, then adds the
 * finished tables to the structure in name order. LoadTableDescriptions runs after that, since it
 * looks up its rows' tables in the structure and passes over unknown ones. A failing probe costs
 * one table, while a failing read of TBL keeps what was already taken.
 */
#include "database/schema_load/schema_load.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/db/dataset.h"
#include "core/ini/ini_file.h"
#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "database/schema_load/metadata_rows.h"
#include "database/session.h"
#include "platform/exception.h"
#include "schema/debug_output.h"
#include "schema/fields/table_field_info.h"
#include "schema/security_sets.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/data_layer_settings.h"
#include "sql/query.h"
#include "sql/sql_records.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

// The prefix must already be in upper case, because just the text is converted before comparing.
bool StartsWithUpper(const std::string& text, const std::string& upperPrefix) {
  return core::UpperAscii(text).rfind(upperPrefix, 0) == 0;
}

bool HiddenAsField(const core::TStringList* HiddenList, const std::string& Table,
                   const std::string& Column) {
  if (!HiddenList) return false;
  // An entry for the bare column name hides it in whichever table is being built; one for
  // "<table>.<column>" hides it in that table alone. Any other value, or no entry, leaves the
  // column visible.
  return core::SameText(HiddenList->Values(Column), "FIELD") ||
         core::SameText(HiddenList->Values(Table + "." + Column), "FIELD");
}

std::unique_ptr<schema::TTableFieldInfo> FieldOfColumn(core::TDataSet& Data, int32_t Column,
                                                       sql::Tq3SQL& SqlObject) {
  auto field = std::make_unique<schema::TTableFieldInfo>();
  const std::string name = Data.FieldName(Column);
  // The name is stored in the form the SQL object gives it for use in statements, while the
  // description keeps the plain column name.
  field->SetFieldName(SqlObject.SQLFieldName(name));
  field->SetFieldType(Data.FieldDataType(Column));
  field->SetSize(Data.FieldSize(Column));
  field->SetFieldDescription(name);
  field->SetFieldNumber(Column);
  return field;
}

// Both arguments must be in upper case.
bool IsIDColumn(const std::string& UpperName, const std::string& UpperTable) {
  if (UpperName == UpperTable + "_ID" || UpperName == "ID") return true;
  // A "_CFET" table carries the ID of its base table.
  return UpperTable.find("_CFET") != std::string::npos && UpperTable.size() >= 5 &&
         UpperName == UpperTable.substr(0, UpperTable.size() - 5) + "_ID";
}

void AddProtectionField(schema::TTableInfo& Table, const std::string& Name,
                        const std::string& Description, bool Visible, core::TFieldType Type,
                        uint16_t Size) {
  auto field = std::make_unique<schema::TTableFieldInfo>();
  field->SetFieldName(Name);
  field->SetFieldDescription(Description);
  field->SetFieldUserSecurity(schema::IntToSecurity(Visible ? 1 : 0));
  field->SetFieldType(Type);
  field->SetSize(Size);
  // The count is taken before the field is added, so with 7 fields present the new one gets number
  // 7.
  field->SetFieldNumber(Table.FieldsList().Count());
  Table.AddField(std::move(field));
}

// Must run after BuildFields, because the BKG branch asks whether the table has a BKG_PTL_CNFLCT
// field.
void ApplyBookingTriggers(schema::TTableInfo& Table, const TSchemaLoadSettings& Settings) {
  const std::string& name = Table.TableName();
  if (name == "BKG") {
    Table.SetStartDateFieldName("BKG_START");
    Table.SetEndDateFieldName("BKG_END");
    // The update trigger is one statement put together from up to two assignments. The where
    // clause is added last, and with neither assignment no update trigger is set.
    std::string update;
    if (Settings.FixupBKGLoadings) update = "update BKG set BKG_LOADING = _FN(BKGTRUELOADING, BKG, BKG)";
    if (Table.GetFieldInfo("BKG_PTL_CNFLCT")) {
      Table.setMoreAfterInsertTrigger(
          "update BKG set BKG_PTL_CNFLCT = _FN(PotentialCNFLCT, BKG, BKG) where BKG_ID = :ID");
      // The second assignment either starts the statement or follows the first after a comma,
      // giving "update BKG set BKG_LOADING = ..., BKG_PTL_CNFLCT = ...".
      update += update.empty() ? "update BKG set BKG_PTL_CNFLCT = _FN(PotentialCNFLCT, BKG, BKG)"
                               : ", BKG_PTL_CNFLCT = _FN(PotentialCNFLCT, BKG, BKG)";
    }
    if (!update.empty()) Table.setMoreAfterUpdateTrigger(update + " where BKG_ID = :ID");
  } else if (name == "RES" && Settings.FixupBKGLoadings) {
    // A change to a resource row recalculates the loading of the bookings that refer to it, so :ID
    // is matched against BKG_RES_ID here and not against BKG_ID.
    Table.setMoreAfterUpdateTrigger(
        "update BKG set BKG_LOADING = _FN(BKGTRUELOADING, BKG, BKG) where BKG_RES_ID = :ID and "
        "BKG_FIXEDTIME = 1");
  }
}

}  // namespace

TSchemaLoadSettings ReadSchemaLoadSettings(core::TCustomIniFile& Ini) {
  TSchemaLoadSettings s;
  Ini.ReadSectionValues("HIDE", s.Hide);
  const sql::TDataLayerSettings& layer = sql::DataLayerSettings();
  s.FixupBKGLoadings = layer.FixupLoadings;
  s.AllowDegradeMD = layer.AllowDegradeMD;
  s.AllowDegradeMDE = layer.AllowDegradeMDE;
  s.AllowDegradeMDZ = layer.AllowDegradeMDZ;
  s.AllowDegradeHL = layer.AllowDegradeHL;
  s.AllowDegradeMV = layer.AllowDegradeMV;
  s.AddProtection = layer.AddDumbedField;
  s.ProtectionFieldAlias = layer.DumbedDescription;
  s.ProtectionFieldVisible = layer.DumbedFieldVisible;
  s.IgnoreFieldsAlias = layer.ProtectedDescription;
  s.IgnoreFieldsVisible = layer.ProtectedFieldsVisible;
  return s;
}

std::string DefaultTableAlias(const std::string& Name) {
  if (Name.rfind("ET_", 0) != 0) return Name;
  std::string alias = Name.substr(3);
  for (char& c : alias)
    if (c == '_') c = ' ';
  return alias;
}

void BuildFields(TQ3Database& Session, schema::TTableInfo& Table,
                 const core::TStringList* HiddenList, const TSchemaLoadSettings& Settings) {
  const std::string& name = Table.TableName();
  schema::Q3DSBreakableOutputDebugString("Building Fields For Table:" + name);
  std::unique_ptr<sql::Tq3SQL> sqlObject = Session.GetSQLObject();
  std::string text;
  if (Table.VirtualTable()) {
    const std::string view = Table.VirtualTableSQL({});
    // Wrapping the view as a derived table lets "1 = 0" suppress its rows. On IBX without derived
    // tables the view's own text is opened as it is, and just its columns are used.
    text = Session.GetUnderlyingDBCode() != "IBX" || Session.DerivedTableSuport()
               ? "Select * from (" + view + ") TestView where 1 = 0"
               : view;
  } else {
    text = "Select * from " + sqlObject->SQLFieldName(name) + " where 1 = 0";
  }
  const core::TReplaceFlags every = core::rfReplaceAll | core::rfIgnoreCase;
  // The #START and #END placeholders must be replaced by a real date expression before the text
  // reaches the database. Both cases of the letters are matched.
  text = core::StrIgnoreStringReplace(text, "#START", sqlObject->DBDate(), every);
  text = core::StrIgnoreStringReplace(text, "#END", sqlObject->DBDate(), every);
  sqlObject->SetUseDummyCalcFields(true);
  sqlObject->ExpandOutIndependantSQL(text);

  std::unique_ptr<sql::Tq3Query> query = Session.GetQuery();
  const sql::TQueryReturn release{query};
  query->SQL().Clear();
  query->SQL().Add(text);
  try {
    query->Open();
  } catch (const kov::Exception&) {
    schema::Q3DSBreakableOutputDebugString("error building " + name + " fields");
    throw;
  }

  const std::string upperTable = core::UpperAscii(name);
  core::TDataSet& data = query->DS();
  // Holds the change-count field back until the loop is over, so that it can be added behind the
  // other columns.
  std::unique_ptr<schema::TTableFieldInfo> changeCount;
  for (int32_t c = 0; c < data.FieldCount(); ++c) {
    const std::string column = data.FieldName(c);
    const std::string upper = core::UpperAscii(column);
    if (HiddenAsField(HiddenList, name, column) || StartsWithUpper(column, upperTable + "_HIDE_"))
      continue;
    std::unique_ptr<schema::TTableFieldInfo> field = FieldOfColumn(data, c, *sqlObject);
    if (IsIDColumn(upper, upperTable)) {
      Table.SetHasID(true);
      // An empty name or a plain "ID" gives way to the column at hand. A table with both ID and
      // BKG_ID thus ends up with BKG_ID, whichever column comes first.
      if (Table.IDFieldName().empty() || Table.IDFieldName() == "ID")
        Table.SetIDFieldName(field->FieldName());
      // AddField takes ownership and appends, so the field is then moved to the front of the list
      // by pointer. Its field number stays the column's index in the probe result.
      schema::TTableFieldInfo& added = Table.AddField(std::move(field));
      Table.FieldsList().Remove(&added);
      Table.FieldsList().Insert(0, &added);
    } else if (upper == upperTable + "_CHANGE_COUNT") {
      Table.SetHasChangeCount(true);
      field->SetFieldUserSecurity(schema::IntToSecurity(0));
      changeCount = std::move(field);
    } else {
      if (upper == "USR_PASSWORD") field->SetFieldUserSecurity(schema::IntToSecurity(0));
      Table.AddField(std::move(field));
    }
  }
  // The field objects hold all that is needed by now. The data set belongs to the query, so data
  // must not be used after this point.
  query->Close();
  sql::Tq3Query::FreeToCache(std::move(query));
  if (changeCount) Table.AddField(std::move(changeCount));

  // Comes after the change-count field so that these two stand last. They are not columns the
  // probe found, and virtual tables do not get them.
  if (Settings.AddProtection && !Table.VirtualTable()) {
    AddProtectionField(Table, name + "_DUMBED", Settings.ProtectionFieldAlias,
                       Settings.ProtectionFieldVisible, core::ftInteger, 4);
    AddProtectionField(Table, name + "_PROTECTEDFIELDS", Settings.IgnoreFieldsAlias,
                       Settings.IgnoreFieldsVisible, core::ftString, 4096);
  }
  schema::Q3DSBreakableOutputDebugString("Finished Building Fields For Table:" + name);
  Session.BuildFieldApplyCharsizes(Table);
}

void LoadSchemaTables(TQ3Database& Session, schema::TTableStructure& Structure,
                      const TSchemaLoadSettings& Settings) {
  core::TStringList names;
  Session.GetTableNames(names);
  names.Sort();

  // The walk runs from the end of the name order, so that an audit table
  // (<TABLE>_LOG) is met before its base table.
  std::vector<std::pair<std::string, std::unique_ptr<schema::TTableInfo>>> built;
  std::optional<std::string> expectedAuditBase;
  for (int32_t i = names.Count() - 1; i >= 0; --i) {
    std::string name = names[i];
    // The hide list is asked with the name as the database reports it, before a "DBO." prefix is
    // cut off.
    if (core::SameText(Settings.Hide.Values(name), "TABLE")) continue;
    // DBO.RES goes on as RES; a name that still holds a dot after this belongs to another owner
    // and is skipped.
    if (StartsWithUpper(name, "DBO.")) name.erase(0, 4);
    if (name.find('.') != std::string::npos) continue;

    auto table = std::make_unique<schema::TTableInfo>();
    table->SetTableName(name);
    table->SetTableDescription(DefaultTableAlias(name));
    table->SetOwningStructure(&Structure);
    try {
      BuildFields(Session, *table, nullptr, Settings);
      ApplyBookingTriggers(*table, Settings);
    } catch (const kov::Exception&) {
      // Skipping here also leaves expectedAuditBase as it was, so an unreadable table between a
      // log and its base does not disturb the match.
      continue;  // a table the probe cannot read stays out of the schema
    }

    // Walking back through BKG, BKG_ITEM, BKG_LOG, the log sets the expected base to BKG. BKG_ITEM
    // sorts after BKG and leaves it waiting, then BKG matches and gets HasAudit. A name that sorts
    // before the expected base proves that base is absent, so the wait ends.
    if (expectedAuditBase) {
      if (name == *expectedAuditBase) {
        table->SetHasAudit(true);
        expectedAuditBase.reset();
      } else if (names.CompareStrings(name, *expectedAuditBase) < 0) {
        expectedAuditBase.reset();
      }
    }
    // Set after the check above, so the table at hand is compared with the base expected from an
    // earlier name and not with its own.
    if (const size_t log = name.find("_LOG"); log != std::string::npos)
      expectedAuditBase = name.substr(0, log);
    built.emplace_back(std::move(name), std::move(table));
  }
  // The tables were collected from last to first, so going through them in reverse restores the
  // name order.
  for (auto it = built.rbegin(); it != built.rend(); ++it)
    Structure.AddObject(it->first, std::move(it->second));
}

void LoadTableDescriptions(TQ3Database& Session, schema::TTableStructure& Structure) {
  try {
    TMetadataRows rows(Session, "TBL");
    // Asked once for all rows, since Flag raises an error when the column does not exist.
    const bool hasOpen = rows.HasColumn("TBL_SECURITY_OPEN");
    for (; !rows.Eof(); rows.Next()) {
      schema::TTableInfo* table = Structure.GetTable(Structure.IndexOf(rows.Text("TBL_CODE")));
      if (!table) continue;
      table->SetTableDescription(rows.Text("TBL_DESCR"));
      // The inner try limits a bad security value to its own row: the new description stays and
      // the loop goes on with the next table.
      try {
        const std::string security = core::UpperAscii(rows.Text("TBL_SECURITY"));
        if (security == "AND")
          table->SetSecurityType(schema::stAnd);
        else if (security == "OOR" || (hasOpen && rows.Flag("TBL_SECURITY_OPEN")))
          table->SetSecurityType(schema::stOpenOr);
        else
          table->SetSecurityType(schema::stOr);
      } catch (const kov::Exception&) {
        // an unreadable security value leaves the type as it was
      }
    }
  } catch (const kov::Exception&) {
    // the read ends; the descriptions taken so far stay
  }
}

}  // namespace kov::database
