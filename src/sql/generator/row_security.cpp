// Row-level security of a statement: each table of the SQL object gets the
// condition of the user's rights on its rows, from the table's security
// logic or from the rights its field values grant.

#include <memory>

#include "core/stream/stream_version.h"
#include "core/text/string_utils.h"
#include "core/variant/variant.h"
#include "schema/tables/table_info.h"
#include "sql/data_layer_settings.h"
#include "sql/database.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

namespace {

// The rights asked for besides reading, in the order their conditions are
// joined.
constexpr core::TSecurityMember kWriteRights[] = {core::scInsert, core::scUpdate, core::scDelete};

// Deeper nesting of virtual tables than any schema needs means a virtual
// table that names itself, directly or through others.
constexpr int32_t kMaxVirtualTableDepth = 16;

// Whether a rule before entry e matches the same stored value, so that
// the value's rights are that earlier rule's.
bool RuledBefore(const SqlFieldSecurity& rules, size_t e) {
  const SqlValueSecurity& entry = rules.Entries[e];
  for (size_t k = 0; k < e; ++k) {
    const SqlValueSecurity& earlier = rules.Entries[k];
    if (!earlier.IsFormula && !entry.IsFormula && !earlier.Value.IsNull() &&
        core::VarEqual(earlier.Value, entry.Value))
      return true;
  }
  return false;
}

}  // namespace

const SqlFieldSecurity* SqlSchemaField::ForeignSecurityFor(std::string_view table) const {
  for (const auto& [name, rules] : ForeignSecurity)
    if (SameText(name, table)) return &rules;
  return nullptr;
}

std::string TQ3DBSQL::DegoogleSQL(const std::string& SearchText) { return SearchText; }

void TQ3DBSQL::AddSecurityToSQLObject() {
  for (uint16_t i = 0; i < TableCount(); ++i) {
    TSQLTable table = GetTable(i);
    AddSecurityToTableRecord(table, SecuritySet());
    SetTable(i, table);
  }
  ExpandSecurityMacros();
}

void TQ3DBSQL::AddSecurityToTableRecord(TSQLTable& TableRec,
                                        core::TSecurity AndSecurityRequirements) {
  const TTableInfo* info = fDB ? fDB->GetTableInfo(TableRec.Name) : nullptr;
  if (!info) throw Exception("Cannot find table " + TableRec.Name);
  core::TSecurity rights = AndSecurityRequirements;
  rights.Include(core::scRead);
  if (info->IsVirtualTable()) {
    if (virtualTableDepth_ >= kMaxVirtualTableDepth)
      throw Exception("The virtual table " + TableRec.Name + " refers to itself");
    TableRec.TableSQL = "(" +
                        schema::ExpandVirtualTableSQL(
                            info->VirtualTableSQL(),
                            [this](const std::string& name) { return GetTableSecuritySQL(name); }) +
                        ")";
  }
  bool zeroRecord = info->HasID() && !TableRec.RequireRecord;

  std::string collected;
  auto addIfNotAdded = [&](const std::string& text) {
    if (text.empty()) return;
    const std::string own = core::StrIgnoreStringReplace(text, "BaseAlias", TableRec.Alias,
                                                         core::rfReplaceAll | core::rfIgnoreCase);
    collected = collected.empty() ? own : "(" + collected + ") and (" + own + ")";
  };
  if (info->SecurityType() == SqlSecurityType::Logic) {
    // A security context may have its own read logic for the table.
    std::string contextLogic;
    if (!SecurityContext().empty() && fDB &&
        fDB->GetLogic(SecurityContext() + "." + info->TableName(), contextLogic))
      addIfNotAdded(contextLogic);
    else
      addIfNotAdded(info->LogicSecuritySQL(core::scRead));
    for (core::TSecurityMember right : kWriteRights)
      if (rights.Contains(right)) addIfNotAdded(info->LogicSecuritySQL(right));
  } else {
    // Tables secured by field values do not keep their zero record.
    zeroRecord = false;
    addIfNotAdded(getRBSecSQL(*info, TableRec, core::scRead));
    for (core::TSecurityMember right : kWriteRights)
      if (rights.Contains(right)) addIfNotAdded(getRBSecSQL(*info, TableRec, right));
  }
  if (!collected.empty())
    TableRec.TableCondition = TableRec.TableCondition.empty()
                                  ? collected
                                  : "( " + TableRec.TableCondition + " ) and ( " + collected + " )";
  if (!zeroRecord) return;
  if (core::StreamStructureVersion() >= core::PassIncludeZeroRecSV &&
      info->IDFieldName() == info->TableName() + "_ID")
    TableRec.IncludeZeroRecord = true;
  else if (!TableRec.TableCondition.empty())
    TableRec.TableCondition =
        "(" + TableRec.TableCondition + ") or " + info->IDFieldName() + " = 0";
}

std::string TQ3DBSQL::GetTableSecuritySQL(const std::string& TblName) {
  if (TblName.rfind("ATR.", 0) == 0) return FILTEREDATTRIBUTES(TblName.substr(4));
  const bool conditionOnly = TblName.rfind("CND.", 0) == 0;
  const std::string name = conditionOnly ? TblName.substr(4) : TblName;
  std::unique_ptr<Tq3SQL> object = fDB ? fDB->GetSQLObject() : nullptr;
  auto* second = dynamic_cast<TQ3DBSQL*>(object.get());
  if (!second) throw Exception("The session has no SQL generator to secure table " + name);
  second->SetSecurityContext(SecurityContext());
  second->virtualTableDepth_ = virtualTableDepth_ + 1;
  second->AddSQLTable(name, name);
  second->SecuritiesAdded = SecuritiesAdded;
  second->AddSecurityToSQLObject();
  const TSQLTable table = second->GetTable(0);
  const core::TParams& made = second->Params();
  for (int32_t i = 0; i < made.Count(); ++i) {
    AddParameterGetSQLToAdd(made[i].Name(), made[i].DataType());
    Params().ParamByName(made[i].Name()).SetValue(made[i].Value());
  }
  SecuritiesAdded = second->SecuritiesAdded;
  const std::string& c = table.TableCondition;
  if (conditionOnly) return c.empty() ? "( 1=1 )" : "( " + c + " )";
  if (c.empty()) return name;
  if (!table.IncludeZeroRecord) return "( Select * from " + name + " where " + c + ") ";
  if (DataLayerSettings().ZeroRecordsSecurityUseOr)
    return "( Select * from " + name + " where ( " + c + " ) OR ( " + name + "_ID = 0 ) )";
  return "( Select * from " + name + " where " + c + " Union  Select * from " + name + " where " +
         name + "_ID = 0)";
}

std::string TQ3DBSQL::getRBSecSQL(const TTableInfo& Info, const TSQLTable& TableRec,
                                  core::TSecurityMember Sec) {
  const bool andType = Info.SecurityType() == SqlSecurityType::And;
  const std::string& qualifier = TableRec.Alias.empty() ? TableRec.Name : TableRec.Alias;
  std::string result;
  bool firstForTable = true;
  auto joiner = [&] {
    if (firstForTable) {
      if (!result.empty()) result += " and ";
      firstForTable = false;
    } else {
      result += andType ? " and " : " or ";
    }
  };
  auto parameter = [&](core::TFieldType type, const core::Variant& value) {
    const std::string param = "SecurityParam" + std::to_string(SecuritiesAdded++);
    result += AddParameterGetSQLToAdd(param, type);
    Params().ParamByName(param).SetValue(value);
  };
  for (int32_t f = 0; f < Info.FieldCount(); ++f) {
    const SqlSchemaField& field = Info.FieldAt(f);
    const SqlFieldSecurity& rules = field.ValueSecurity;
    if (rules.Default.Contains(Sec)) {
      // One field that grants a write right by default opens the table to
      // it, unless every field must grant it.
      if (Sec != core::scRead && !rules.Default.Contains(core::scNotSet) && !andType)
        return std::string();
    } else {
      joiner();
      bool written = false;
      for (const SqlValueSecurity& entry : rules.Entries) {
        if (!entry.Security.Contains(Sec)) continue;
        result += written ? "," : qualifier + "." + field.Name + " in (";
        written = true;
        if (!entry.IsFormula) {
          parameter(field.DataType, entry.Value);
          continue;
        }
        const std::string name = entry.Formula.substr(1);
        if (SameText(name, "RESID"))
          result += std::to_string(fDB->GetResID());
        else if (SameText(name, "USRID"))
          result += std::to_string(fDB->GetUserID());
        else if (UpperText(name).rfind("RES", 0) == 0)
          result += "_OwnLine(Res." + name + ")";
        else
          result += "_OwnLine(USR." + name + ")";
        ++SecuritiesAdded;
      }
      result += written ? ")" : " 1 = 0 ";
    }
    if (!field.HasLinkSecurity) continue;
    // Rows reached through the field's links may grant the right too.
    for (const SqlFieldLink& link : field.Links) {
      const TTableInfo* linked = fDB ? fDB->GetTableInfo(link.TableCode) : nullptr;
      if (!linked) continue;
      bool opened = false;
      for (int32_t g = 0; g < linked->FieldCount(); ++g) {
        const SqlSchemaField& f2 = linked->FieldAt(g);
        const SqlFieldSecurity* foreign = f2.ForeignSecurityFor(TableRec.Name);
        if (!foreign || foreign->Default.Contains(Sec) || foreign->Entries.empty()) continue;
        if (!opened) {
          joiner();
          result += "Exists (Select 1 from " + link.TableCode + " where " + link.TableCode + "." +
                    link.FieldName + " = " + qualifier + "." + field.Name + " and (";
          opened = true;
        } else {
          result += andType ? " and " : " or ";
        }
        // A linked row grants the right only through a value whose rule
        // holds it; as in the record layer, the first rule of a value rules.
        bool listed = false;
        for (size_t e = 0; e < foreign->Entries.size(); ++e) {
          const SqlValueSecurity& entry = foreign->Entries[e];
          if (!entry.Security.Contains(Sec) || RuledBefore(*foreign, e)) continue;
          result += listed ? "," : f2.Name + " in (";
          listed = true;
          parameter(f2.DataType, entry.Value);
        }
        result += listed ? ")" : " 1 = 0 ";
      }
      if (opened) result += " ))";
    }
  }
  return result;
}

}  // namespace kov::sql
