/*
 * Builds up a Tq3SQL object step by step, adding select fields, tables and left outer joins after
 * looking through what the object already holds. That object is the only state carried between
 * calls, so their order decides which column gets an alias. AddFieldToSql brings a column with its
 * master table and description, while AddDetailTable works out the master's key and hands over to
 * AddLinkedTable for the join alone. The table passed as ATable is only referred to here; putting
 * it into the object is left to the caller.
 */
#include "gateway/sql_assembly.h"

#include "database/session.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "server/settings/server_globals.h"
#include "sql/sql_object.h"

namespace kov::gateway {

namespace {
}

std::string GetCalcFieldName(const std::string& AName) {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  std::string name = globals != nullptr ? globals->GetCalcFieldName(AName) : std::string();
  return name.empty() ? AName : name;
}

std::string GetDescrPostFix(const std::string& ATblName) {
  return ATblName == "USR" ? "_FULLNAME" : "_DESCR";
}

std::string GetLinkedTableAlias(schema::TFieldInfo& AFieldInfo) {
  return AFieldInfo.MasterTable() + "_" + AFieldInfo.FieldName();
}

std::string GetLinkedFieldAlias(schema::TFieldInfo& AFieldInfo, bool AReplaceIdWidthDescr) {
  if (!AFieldInfo.IsDetailField() || AReplaceIdWidthDescr) return AFieldInfo.FieldName();
  const std::string master = AFieldInfo.MasterTable();
  if (master == "USR") return "USR_FULLNAME_" + AFieldInfo.FieldName();
  return master + "_DESCR_" + AFieldInfo.FieldName();
}

bool IsFieldAdded(const sql::Tq3SQL& lSql, const std::string& lFieldName) {
  for (uint16_t i = 0; i < lSql.FieldCount(); ++i)
    if (lSql.GetField(i).Alias == lFieldName) return true;
  return false;
}

void AddFieldIfNotAdded(sql::Tq3SQL& lSql, const std::string& lTableName,
                        const std::string& lFieldName) {
  if (!IsFieldAdded(lSql, lFieldName)) lSql.AddSQLField(lTableName, lFieldName, lFieldName);
}

bool IsTableAdded(const sql::Tq3SQL& ASql, const std::string& ATableName) {
  for (uint16_t i = 0; i < ASql.TableCount(); ++i)
    if (ASql.GetTable(i).Name == ATableName) return true;
  return false;
}

bool IsTableAliasAdded(const sql::Tq3SQL& ASql, const std::string& ATableAliasName) {
  for (uint16_t i = 0; i < ASql.TableCount(); ++i)
    if (ASql.GetTable(i).Alias == ATableAliasName) return true;
  return false;
}

void AddFieldToSql(sql::Tq3SQL& ASql, schema::TFieldInfo* AFieldInfo, const std::string& ATable,
                   database::TQ3Database& ADatabase, bool AAddLinkedTable,
                   bool AReplaceIdWidthDescr, const std::string& AliasPostFixIfExists) {
  if (AFieldInfo == nullptr) return;
  const std::string& name = AFieldInfo->FieldName();
  // Calculated columns leave here, before the link handling, so they get neither a join nor the
  // postfix alias.
  if (dynamic_cast<schema::TTableFunctionFieldInfo*>(AFieldInfo) != nullptr) {
    if (!IsFieldAdded(ASql, name)) ASql.AddSQLField(ATable, kCalcPrefix + name, name);
    return;
  }
  if (AFieldInfo->IsDetailField() && AAddLinkedTable) {
    const std::string tableAlias = GetLinkedTableAlias(*AFieldInfo);
    const std::string fieldAlias = GetLinkedFieldAlias(*AFieldInfo, AReplaceIdWidthDescr);
    // The table alias stands for the join and the description together: a second call for the same
    // link column adds neither again. For BKG_RES_ID with master RES the alias is RES_BKG_RES_ID,
    // so two columns linking to RES get a join each.
    if (!IsTableAliasAdded(ASql, tableAlias)) {
      const std::string master = AFieldInfo->MasterTable();
      ASql.AddSQLTable(master, tableAlias);
      ASql.AddSQLJoin(ATable, name, tableAlias, master + "_ID", sql::sjLeftOuter);
      if (master == "USR") {
        ASql.AddSQLField(tableAlias, "USR_FULLNAME", fieldAlias);
      } else if (ADatabase.FieldExists(master, master + "_DESCR")) {
        ASql.AddSQLField(tableAlias, master + "_DESCR", fieldAlias);
      } else {
        // A master without a description column still fills the description alias, with the link
        // column's own value.
        ASql.AddSQLField(ATable, name, fieldAlias);
      }
    }
  }
  // Must follow the description: with AReplaceIdWidthDescr set, that one has already taken the
  // column's name. BKG_RES_ID then shows the description, and the id itself comes only under name
  // plus postfix, say BKG_RES_ID_X for "_X".
  if (!IsFieldAdded(ASql, name)) {
    ASql.AddSQLField(ATable, name, name);
  } else if (!AliasPostFixIfExists.empty()) {
    ASql.AddSQLField(ATable, name, name + AliasPostFixIfExists);
  }
}

void AddLinkedTable(sql::Tq3SQL& ASql, const std::string& ATable, const std::string& ATableField,
                    const std::string& ALinkedTable, const std::string& ALinkedField,
                    bool AAllowMultipleLinks) {
  if (AAllowMultipleLinks) {
    // Same form as GetLinkedTableAlias when the linked table is the column's master, so a join
    // made by AddFieldToSql is recognised here and not repeated.
    const std::string alias = ALinkedTable + "_" + ATableField;
    if (IsTableAliasAdded(ASql, alias)) return;
    ASql.AddSQLTable(ALinkedTable, alias);
    ASql.AddSQLJoin(ATable, ATableField, alias, ALinkedField, sql::sjLeftOuter);
    return;
  }
  if (IsTableAdded(ASql, ALinkedTable)) return;
  ASql.AddSQLTable(ALinkedTable, ALinkedTable);
  ASql.AddSQLJoin(ATable, ATableField, ALinkedTable, ALinkedField, sql::sjLeftOuter);
}

void AddDetailTable(sql::Tq3SQL& ASql, const std::string& ATable, schema::TFieldInfo& AFieldInfo,
                    bool AAllowMultipleLinks) {
  if (!AFieldInfo.IsDetailField()) return;
  const std::string master = AFieldInfo.MasterTable();
  AddLinkedTable(ASql, ATable, AFieldInfo.FieldName(), master, master + "_ID",
                 AAllowMultipleLinks);
}

void AddNYFieldToSQL(database::TQ3Database& ADatabase, sql::Tq3SQL& asql,
                     const std::string& ATable, const std::string& AField,
                     const std::string& AAlias) {
  // The schema is asked first because a calculated field can only be selected where the table has
  // it; the constant belongs to no table, hence the empty table name.
  if (ADatabase.FieldExists(ATable, AField)) {
    asql.AddSQLField(ATable, kCalcPrefix + AField, AAlias);
  } else {
    asql.AddSQLField("", "'N'", AAlias);
  }
}

}  // namespace kov::gateway
