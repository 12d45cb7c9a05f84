#pragma once

// How every gateway read composes its SQL object: a table's column together
// with the linked (master) table that carries the description of a link
// column, the aliases those columns come back under, and calculated and
// yes/no columns. Alias and table-name comparisons here are exact.
//
// Thread-safe as far as the SQL object and session given are: each call
// touches only its arguments.

#include <string>

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TFieldInfo;
}
namespace kov::sql {
class Tq3SQL;
}

namespace kov::gateway {

// The prefix that marks a select entry as a calculated field for the SQL
// generator ("Q3Calcfn_" followed by the field's name).
inline constexpr const char* kCalcPrefix = "Q3Calcfn_";

// The calculated-field name the server settings map AName to; AName itself
// when they map it to nothing (or there are no settings).
std::string GetCalcFieldName(const std::string& AName);
// The suffix of a table's readable-name column: "_FULLNAME" for the users'
// table "USR", "_DESCR" for every other.
std::string GetDescrPostFix(const std::string& ATblName);
// The alias of a link column's master table: master, "_", field
// (BKG_RES_ID gives RES_BKG_RES_ID).
std::string GetLinkedTableAlias(schema::TFieldInfo& AFieldInfo);
// The alias of a link column's description: the field name when it is no
// link column or AReplaceIdWidthDescr is set; else "USR_FULLNAME_" + field
// for the master USR and master + "_DESCR_" + field for the others.
std::string GetLinkedFieldAlias(schema::TFieldInfo& AFieldInfo, bool AReplaceIdWidthDescr);

// Whether a select field of the object has the alias.
bool IsFieldAdded(const sql::Tq3SQL& lSql, const std::string& lFieldName);
// Adds table.field under the field's name unless that alias is taken.
void AddFieldIfNotAdded(sql::Tq3SQL& lSql, const std::string& lTableName,
                        const std::string& lFieldName);
// Whether a table entry has that name / that alias.
bool IsTableAdded(const sql::Tq3SQL& ASql, const std::string& ATableName);
bool IsTableAliasAdded(const sql::Tq3SQL& ASql, const std::string& ATableAliasName);

// Adds a column of ATable. A calculated column comes as "Q3Calcfn_" + name
// under its name (once). A link column with AAddLinkedTable brings its
// master table (left outer join, once per alias) and the master's
// description under GetLinkedFieldAlias. Then the column itself under its
// name, or under name + AliasPostFixIfExists when that alias is taken (and
// not at all when the postfix is empty). Nothing for a null column.
void AddFieldToSql(sql::Tq3SQL& ASql, schema::TFieldInfo* AFieldInfo, const std::string& ATable,
                   database::TQ3Database& ADatabase, bool AAddLinkedTable,
                   bool AReplaceIdWidthDescr, const std::string& AliasPostFixIfExists);
// Joins ALinkedTable (left outer) on ATable.ATableField = linked.ALinkedField,
// once: under the alias ALinkedTable + "_" + ATableField when several links
// to one table are allowed, else under the table's own name.
void AddLinkedTable(sql::Tq3SQL& ASql, const std::string& ATable, const std::string& ATableField,
                    const std::string& ALinkedTable, const std::string& ALinkedField,
                    bool AAllowMultipleLinks);
// AddLinkedTable for a link column's master table; nothing for another column.
void AddDetailTable(sql::Tq3SQL& ASql, const std::string& ATable, schema::TFieldInfo& AFieldInfo,
                    bool AAllowMultipleLinks);
// The Y/N calculated field AField of ATable under AAlias when the table has
// it, else the constant 'N' under AAlias: the column is always there.
void AddNYFieldToSQL(database::TQ3Database& ADatabase, sql::Tq3SQL& asql,
                     const std::string& ATable, const std::string& AField,
                     const std::string& AAlias);

}  // namespace kov::gateway
