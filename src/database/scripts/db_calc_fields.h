#pragma once

// Database-side calculated fields: the session turns a calculated field into
// a stored function of the database ("Create or Replace function KOC2_...")
// so that queries call the function instead of repeating its sub-select. At
// the end of the schema load each field's function text is built from the
// generator's sub-query for it, optionally passed to a script sink, created
// in the database when asked, and the field learns what later rendering
// needs: date sensitivity, parameters, the base-table fields it reads, and
// whether its function may be called.
//
// The session holds one TDBCalcFields and forwards its operations to it; the
// session (or its driver) answers TDBCalcFieldHost.
// Not thread-safe: runs on the thread that loads the schema.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/field_type.h"
#include "core/text/string_list.h"
#include "platform/callback.h"

namespace kov::schema {
class TTableFunctionFieldInfo;
class TTableInfo;
class TTableStructure;
}  // namespace kov::schema
namespace kov::sql {
class SqlSchemaTable;
class TQ3Database;
class TQ3DBSQL;
struct SqlCalcField;
}  // namespace kov::sql

namespace kov::database {

// Receives the text of each stored function built.
using TScriptOutFn = Callback<void(const std::string& Line)>;

// The upper-cased names of the base-table fields a calculated field reads;
// sorted, each name once.
class TTableFieldSaver : public core::TStringList {
 public:
  TTableFieldSaver();
  // Position: 1-based position of a "BaseAlias." in Str. Saves the longest
  // run of letters, digits and "_" that follows it.
  void SaveField(const std::string& Str, int32_t Position);
};

// What the stored-function builder needs of its session and driver.
class TDBCalcFieldHost {
 public:
  virtual ~TDBCalcFieldHost() = default;

  // The session: UseDBCalcFields, AddDualToCF, and the queries that create
  // the functions.
  virtual sql::TQ3Database& CalcSession() = 0;
  // A new generator of the session's dialect for the field, bound to the
  // session.
  virtual std::unique_ptr<sql::TQ3DBSQL> GetUDFSQLObject(schema::TTableFunctionFieldInfo& CF) = 0;
  // Runs the one statement that creates a function; errors reach the caller.
  virtual void RunFnCreationSQL(const std::string& SQLString) = 0;
  // Whether the database has the stored function of that name.
  virtual bool CheckDBCFExists(const std::string& CF) = 0;
  // The schema whose tables ProcessDBCalcfields walks; null when none.
  virtual schema::TTableStructure* CalcStructure() = 0;
  // The session's script sink for functions built on the way (may be empty).
  virtual TScriptOutFn ScriptOutFN() = 0;
};

// Runs SQLString through a query from the session's cache and gives the
// query back, also on error; errors reach the caller.
void RunFnCreationSQL(sql::TQ3Database& DB, const std::string& SQLString);

class TDBCalcFields {
 public:
  explicit TDBCalcFields(TDBCalcFieldHost& Host);
  virtual ~TDBCalcFields();
  TDBCalcFields(const TDBCalcFields&) = delete;
  TDBCalcFields& operator=(const TDBCalcFields&) = delete;

  // ---- the function text
  // Prefix of the generated parameter names; empty.
  virtual std::string DBCFParamPrefix();
  // "varchar2" for ftString, "Date" for ftDate and ftDateTime, else "Number".
  virtual std::string GetReturnType(core::TFieldType DataType);
  // "varchar2(32767)" for ftString, "Date" for ftDate and ftDateTime, else
  // "Number".
  virtual std::string GetResultType(core::TFieldType DataType);
  // "(" + Calc + ") Into Result".
  virtual std::string DBCFMangleCalc(const std::string& Calc);
  virtual std::string CreateORRepFnSyntax();
  // CreateORRepFnSyntax + " <name> <params> return <type> as result
  // <result type>; begin <sql>; return <limits>; end;".
  virtual std::string GetDBCalcfieldSyntax(const std::string& FNName, const std::string& ParamStr,
                                           const std::string& FieldReturnType,
                                           const std::string& FieldResultType,
                                           const std::string& fnFieldSQL,
                                           const std::string& LimitResultSQL);

  // ---- building the functions
  // Every table of the host's schema, in schema order.
  void ProcessDBCalcfields(bool CreateStoredFns, const TScriptOutFn& ScriptOutFn);
  virtual void ProcessDBCalcFields(schema::TTableInfo& Tbl, bool CreateStoredFns,
                                   const TScriptOutFn& ScriptOutFn);
  // Each calculated field of the table by position; one field's failure
  // does not stop the others.
  void NCProcessDBCalcFields(schema::TTableInfo& Tbl, bool CreateStoredFns,
                             const TScriptOutFn& ScriptOutFn);
  // Builds, passes on and creates the field's function, once per field. A
  // failure while building the parameter list or the text, or creating the
  // function, marks the field DisallowStoredFunction (so queries render its
  // sub-select) and is written to the debug output; the field's texts are
  // never changed.
  virtual void ProcessDBFnField(schema::TTableFunctionFieldInfo& FnField, schema::TTableInfo& Tbl,
                                bool CreateStoredFns, const TScriptOutFn& ScriptOutFn);
  // The generator's hook before it renders a call of another field's
  // function: that function is built (and created) first.
  void BeforeExpandOutDBCalcField(const sql::SqlCalcField& FnField, const sql::SqlSchemaTable& Tbl);

 private:
  class TableView;
  TableView& ViewOf(schema::TTableInfo& Tbl);
  // Steps after the field's SQL is known; failures here disallow the
  // stored function.
  void BuildAndCreate(schema::TTableFunctionFieldInfo& FnField, schema::TTableInfo& Tbl,
                      sql::TQ3DBSQL& Generator, std::string SQL, TTableFieldSaver& Saver,
                      const std::string& LimitSQL, bool CreateStoredFns,
                      const TScriptOutFn& ScriptOutFn);

  TDBCalcFieldHost& fHost;
  // The generator's views of the tables met during one outermost build,
  // each reading its calculated fields afresh, the one being built with its
  // mangled calculation.
  std::map<schema::TTableInfo*, std::unique_ptr<TableView>> fViews;
  std::map<const schema::TTableFunctionFieldInfo*, std::string> fMangledCalcs;
  int32_t fDepth = 0;  // builds in progress, the outermost first
};

}  // namespace kov::database
