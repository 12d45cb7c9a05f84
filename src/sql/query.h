#pragma once

// The driver-neutral query object: SQL text as lines, named parameters, and
// the statements to run when it closes. One text may run statements before
// the main query opens and after it closes:
//   >>BEFOREOPEN; A; B; >>OPEN; main query; >>AFTERCLOSE; D; E;
// Running statements is the driver's: its subclass supplies the pure
// operations below.

#include <cstdint>
#include <memory>
#include <string>

#include "core/db/dataset.h"
#include "core/db/params.h"
#include "core/field_type.h"
#include "core/sync/scope_guard.h"
#include "core/text/string_list.h"

namespace kov::sql {

class TQ3Database;
class Tq3SQL;

class Tq3Query : public core::TAlternateFreeClass {
 public:
  // The session that made the query (not owned; may be null for a query
  // that never returns to a cache).
  explicit Tq3Query(TQ3Database* Database);
  ~Tq3Query() override;
  Tq3Query(const Tq3Query&) = delete;
  Tq3Query& operator=(const Tq3Query&) = delete;

  // ---- the driver's side
  // The statement text the driver runs.
  virtual core::TStringList& GetInternalSQL() = 0;
  virtual bool GetPrepared() = 0;
  virtual bool GetRequestLive() = 0;
  virtual void SetRequestLive(bool Value) = 0;
  virtual int32_t GetRowsAffected() = 0;
  virtual bool GetUniDirectional() = 0;
  virtual void SetUniDirectional(bool Value) = 0;
  virtual void Prepare() = 0;
  virtual void UnPrepare() = 0;
  // The dataset holding the result rows.
  virtual core::TDataSet& DS() = 0;

  // ---- overridable behaviour
  // The [DATABASE] ForceRetrieveAll setting.
  virtual bool RetrieveAllDataOnOpen();
  virtual bool ReuseFunctionDateParameters() { return true; }
  // Fetches every row: moves to the last row and back to the current one;
  // nothing past the last row (an empty result included).
  virtual void RetrieveAll();
  // The text unchanged.
  virtual std::string ReformatParams(const std::string& StandardFormatParamsSQL);
  virtual void ExpandTextParams() {}
  // Str between apostrophes, inner apostrophes doubled.
  virtual std::string ParameterQuotedStr(const std::string& Str);
  virtual void SetNeedsBlobHandling(bool Value) { fNeedsBlobHandling = Value; }
  // Runs the batch of the SQL lines: statements before the open marker are
  // executed, the first statement after it (or the whole text when it has
  // no ";") is opened, and what follows the after-close marker is kept for
  // Close. A prepared query just opens.
  virtual void Open();
  // Executes the SQL lines with the parameters; answers the affected rows.
  virtual int32_t ExecSQL();
  // ":" followed by the name.
  virtual std::string formatParam(const std::string& ParamName);
  virtual void BatchEditDS() {}
  virtual void BatchPostDS() {}
  virtual void BatchCancelDS() {}
  virtual bool Batchingsupported() { return false; }
  // Copies the SQL object's parameters and reserved dates ("fnpDate" + i,
  // of date type) into the query's parameters.
  virtual void AutoGenerateParameters(const Tq3SQL& SqlObject);
  // The object's rendered text as the only SQL line, with its parameters.
  virtual void GenerateSQLFromSqlObject(Tq3SQL& SqlObject);

  // Closes the result, then runs the kept close statements; the parameters
  // are emptied unless the query is prepared.
  void Close();
  // Returns the query to its session's cache, or frees it when the cache is
  // full; a null query is ignored.
  static void FreeToCache(std::unique_ptr<Tq3Query> Query);
  // Reads an SQL object from the file, ANDs ExtraCondition into its
  // condition and opens it.
  void RunFromFile(const std::string& FileName, const std::string& ExtraCondition);

  // ---- text and parameters
  core::TStringList& SQL() { return fSQLStrings; }
  core::TStringList& GetSQL() { return fSQLStrings; }
  core::TParams& Params() { return fParams; }
  uint16_t ParamCount() const { return static_cast<uint16_t>(fParams.Count()); }
  // EDatabaseError "Parameter '<name>' not found" when there is none.
  core::TParam& ParamByName(const std::string& Value) { return fParams.ParamByName(Value); }
  // Appends formatParam(Name) as a line and creates the parameter; a string
  // parameter gets DataSize as its size when it is above 0. An existing
  // parameter of the name is not looked for.
  void AddParameter(const std::string& Name, core::TFieldType DataType, int32_t DataSize);
  // The same, answering the text instead of appending it.
  std::string AddParameterGetSQLToAdd(const std::string& Name, core::TFieldType DataType,
                                      int32_t DataSize);

  // ---- state
  TQ3Database* Database() const { return fDataBase; }
  // Binds a query that has no session yet (one made for a cache that the
  // driver fills) to the session that takes it.
  void SetDataBase(TQ3Database* Database) { fDataBase = Database; }
  bool NeedsBlobHandling() const { return fNeedsBlobHandling; }
  bool ExecMode() const { return fExecMode; }
  bool ClientSideSort() const { return fClientSideSort; }
  void SetClientSideSort(bool value) { fClientSideSort = value; }
  // The statements Close will run.
  const core::TStringList& CloseSQL() const { return fCloseSQL; }

  // The number of query objects alive.
  static int32_t QueryCounter();

 protected:
  // ---- the driver's side
  // Opens the internal statement.
  virtual void DoOpen() = 0;
  // Executes the internal statement; answers the affected rows.
  virtual int32_t DoExecSQL() = 0;
  virtual void DoClose() = 0;
  // Passes Params to the internal statement. Every driver supplies it: Open,
  // the statements before the open marker, ExecSQL and so every trigger run
  // at commit rely on it.
  virtual void AssignInternalParameters() = 0;
  // Gives the query to its session's cache (cleaned for reuse), or frees it.
  virtual void DoFreeToCache(std::unique_ptr<Tq3Query> Self);

 private:
  void SetInternalStatement(const std::string& statement);
  void OpenInternal();

  TQ3Database* fDataBase;
  core::TStringList fSQLStrings;
  core::TStringList fCloseSQL;
  bool fNeedsBlobHandling = false;
  core::TParams fParams;
  bool fExecMode = false;
  bool fClientSideSort = false;
};

// Gives a borrowed query back to its session's cache when the scope ends,
// however the work ends; a query already given back (null) is left alone.
// A destructor cannot pass a failed return on, so it is logged.
class TQueryReturn {
 public:
  explicit TQueryReturn(std::unique_ptr<Tq3Query>& Query) : fQuery(Query) {}
  ~TQueryReturn();
  TQueryReturn(const TQueryReturn&) = delete;
  TQueryReturn& operator=(const TQueryReturn&) = delete;

 private:
  std::unique_ptr<Tq3Query>& fQuery;
};

}  // namespace kov::sql
