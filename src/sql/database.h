#pragma once

// The database session as the SQL layer sees it. The session itself, with
// its driver registry, schema load and transactions, belongs to the layer
// above; this is the part the query object, trigger sets and the session
// registry call.

#include <cstdint>
#include <memory>
#include <string>

namespace kov::sql {

class SqlAttributeCatalogue;
class SqlSchemaTable;
class Tq3Query;
class Tq3SQL;

class TQ3Database {
 public:
  TQ3Database();
  virtual ~TQ3Database();

  // A query bound to the session, from its query cache or newly made by the
  // driver. A cached query may still hold SQL lines until the caller clears
  // them.
  virtual std::unique_ptr<Tq3Query> GetQuery() = 0;
  // A new SQL object of the session's dialect, bound to the session.
  virtual std::unique_ptr<Tq3SQL> GetSQLObject() = 0;
  // Keeps a query for reuse: takes it out of `query` and answers true, or
  // answers false and leaves it there when the cache is full.
  virtual bool AddQueryToCache(std::unique_ptr<Tq3Query>& query) = 0;

  // ---- what the SQL generator asks of the session. The answers given here
  // are those of a session without a schema; the database session gives
  // the real ones.

  // The schema's table of that name (ignoring case), or null.
  virtual const SqlSchemaTable* GetTableInfo(const std::string& TableName);
  // Whether the table has a field or calculated field of that name.
  virtual bool FieldExists(const std::string& TableName, const std::string& FieldName);
  // The table's description, or TableName when the table is unknown.
  virtual std::string GetTableAlias(const std::string& TableName);
  // The field's description, or FieldName when it is unknown.
  virtual std::string GetFieldAlias(const std::string& TableName, const std::string& FieldName);
  // The SQL condition of the table's named filter; empty when unknown.
  virtual std::string GetFilterSQL(const std::string& Tbl, const std::string& FilterName);
  // The format of the schema's user macro of that name (stored upper-case).
  virtual bool GetMacroFormat(const std::string& MacroName, std::string& Format);
  virtual SqlAttributeCatalogue* AttrCollection() { return nullptr; }
  // The session's own dialect object, used to write values as literals.
  virtual Tq3SQL& SQLFlavour();

  virtual std::string GetNetworkName() { return std::string(); }
  virtual std::string GetApplicationName() { return std::string(); }
  virtual int32_t GetUserID() { return 0; }
  virtual int32_t GetResID() { return 0; }
  // The resource the session opened as (before any delegation).
  virtual int32_t GetOriginatorID() { return 0; }
  // The session's logic stored under Name; false when there is none.
  virtual bool GetLogic(const std::string& Name, std::string& Logic) {
    (void)Name;
    (void)Logic;
    return false;
  }
  // Whether a table's multi-valued fields are read with its other fields.
  virtual bool AddHistoryFieldsByDefault() { return false; }
  // Whether string literals must not contain ":", double quotes or
  // backquotes.
  virtual bool NeedsStringParamsFix() { return false; }
  // Whether calculated fields are rendered as calls of stored functions.
  virtual bool UseDBCalcFields();
  virtual bool AddDualToCF() { return false; }
  // Whether the database offers the stored function of that name (ignoring
  // case); dialects call helper functions only when it does.
  virtual bool Supported(const std::string& FunctionName);
  virtual bool AddRunAtParameter() { return false; }

  // Expires when the session is destroyed, so that per-thread references to
  // it (the thread's current session) can tell that it is gone.
  std::weak_ptr<const void> Liveness() const { return alive_; }

  std::string fDefaultFilter;
  std::string fDefaultFilterParams;

 private:
  std::unique_ptr<Tq3SQL> ownFlavour_;
  std::shared_ptr<const void> alive_;
};

}  // namespace kov::sql
