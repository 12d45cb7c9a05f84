#pragma once

// The dialect-neutral SQL generator: an SQL object bound to a database
// session that renders itself as the text of one SELECT statement. The
// statement is built as three texts (select part, from part, and the tail
// with WHERE, GROUP BY and ORDER BY), each by a fixed sequence of virtual
// steps that the dialects override, then joined. Texts inside the object may
// use the portable macro language, which the generator expands for its
// dialect.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/field_type.h"
#include "sql/sql_object.h"

namespace kov::sql {

struct SqlCalcField;
class SqlSchemaTable;
class TQ3Database;

using TTableFunctionFieldInfo = SqlCalcField;
using TTableInfo = SqlSchemaTable;

// Called just before a calculated field is rendered as a stored-function
// call.
using TBeforeExpandOutDBCalcfieldEvent =
    std::function<void(const TTableFunctionFieldInfo& FnFldInfo, const TTableInfo& Tbl)>;

// A table of the from part whose derived-table select list is narrowed to
// the columns the statement really uses.
struct RStarExpandTable {
  std::string TableAlias;
  const TTableInfo* Tbl = nullptr;
  std::vector<std::string> Fields;
};

// Ordering of the own-line cache: keys compare without regard to case.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// The elements of a dotted path of a macro argument, brackets removed.
std::vector<std::string> SplitPath(const std::string& text);

// Not thread-safe: one thread at a time. Holds per-rendering state.
class TQ3DBSQL : public Tq3SQL {
 public:
  explicit TQ3DBSQL(TQ3Database* db);
  ~TQ3DBSQL() override;

  // ---- operations of the SQL object the generator replaces
  void ExpandOutIndependantSQL(std::string& AString) override;
  void Clear() override;
  std::string SQL() override;
  std::string SQLString(const std::string& Str) override;
  // A name with a blank is written between the pre- and post-alias.
  std::string SQLFieldName(const std::string& AFieldName) override;

  // ---- operations declared here
  virtual void AddDateParametersToString(std::string& AString, TDateTime StartDt, TDateTime EndDt,
                                         const std::string& ParameterString);
  virtual std::string GetOwnlineParameterString(const std::string& tbl);
  virtual bool IgnorePRMBuildingCalcFields() { return true; }
  virtual std::string DefaultFilterTable(const std::string& Tbl);
  virtual std::string GetConstituentFields(const TTableInfo* Tbl, const std::string& TblAlias,
                                           const std::string& Calc);
  virtual std::string DBCFFnFormat(const std::string& FnName, const std::string& Params,
                                   const std::string& NullValue);
  virtual std::string GetAggregateFunctionsSQL();
  virtual void FinaliseAggregateFunctionsSQL(std::string& ResultSQL);
  // The text after "Select ": the dialect's row limit, then the aggregate
  // items (AggregateSelectHead). The generic generator has neither: its
  // statements carry no aggregate items.
  virtual std::string TopXRowsSelect() { return std::string(); }
  virtual void AddSelectSQL(std::string& ResultSQL, bool& SelectDone);
  virtual void AddSelectFunctionsSQL(std::string& ResultSQL, bool& SelectDone);
  virtual std::string AddTotalComponentFields(const std::string& FieldAlias, const TTableInfo* Tbl,
                                              const std::string& TblAlias,
                                              const TTableFunctionFieldInfo& FnFld);
  virtual void AddFromSQL(std::string& ResultSQL);
  virtual void AddFromFunctionsSQL(std::string&) {}
  virtual void AddWhereJoinSQL(std::string& ResultSQL, bool& WhereDone);
  virtual void AddWhereHistoryJoinSQL(std::string& ResultSQL, bool& WhereDone);
  virtual void AddWhereFunctionsSQL(std::string&, bool&) {}
  virtual void AddWhereConditionSQL(std::string& ResultSQL, bool& WhereDone);
  virtual void AddSortSQL(std::string& ResultSQL);
  // What follows an ordered entry's text ("" or " Desc"), and whether a
  // grouped statement groups by the entry (not by an aggregate).
  virtual std::string SortOrderText(const TSQLOrderField& SortField);
  virtual bool GroupsBySortItem(const TSQLOrderField& SortField);
  // A named table as the from part writes it.
  virtual std::string NamedTableText(const std::string& Name) { return Name; }
  // A table with a table condition, as a derived table of its source.
  virtual std::string ConditionedTableText(const std::string& Source, const TSQLTable& Table);
  virtual void FinaliseSQL(std::string&) {}
  virtual std::string ExpandOutFnFields(const std::string& AString);
  virtual bool AddTableConditionsToMainCondition() { return false; }
  virtual std::string ApplyFnFieldLimits(const std::string& Expr, const std::string& NullValue,
                                         const std::string& MinValue, const std::string& MaxValue,
                                         core::TFieldType FieldType);
  virtual std::string GetBaseField(const std::string& BaseField, const std::string& TblAlias);
  virtual std::string StoredFnPrefix() { return std::string(); }
  virtual bool SortByFieldNumber() { return false; }
  // A free-text search as the dialect's search condition; the generic
  // generator passes the text on unchanged.
  virtual std::string DegoogleSQL(const std::string& SearchText);
  virtual int32_t MaxIDentLen() { return 30; }
  // Makes the UTF-8 text a wide-string bind parameter; answers its
  // placeholder.
  virtual std::string UTFSTRING(const std::string& AUTFSTRING);

  // ---- row-level security
  // Adds the user's rights on each table's rows to its table condition.
  void AddSecurityToSQLObject() override;
  // The table's condition for reading and for the rights asked; raises
  // "Cannot find table <name>" for a table the session does not know.
  void AddSecurityToTableRecord(TSQLTable& TableRec, core::TSecurity AndSecurityRequirements);
  // What a virtual table's SQL reads for a table it names in its "tbl("
  // form: "ATR." + a skill logic type gives that attribute filter; "CND." +
  // a table gives the table's security condition in brackets ("( 1=1 )"
  // without one); any other table gives a derived table of its secured rows,
  // or the name when it has no security. Parameters made on the way join
  // this object's.
  std::string GetTableSecuritySQL(const std::string& TblName);
  // The condition of one right granted by the table's field values; each
  // stored value becomes a parameter "SecurityParam<n>".
  std::string getRBSecSQL(const TTableInfo& Info, const TSQLTable& TableRec,
                          core::TSecurityMember Sec);
  // The security macros of the main condition: TBL, TBLCOND, LOGIC,
  // FILTEREDATTRIBUTES, and OWNLINE when the structure is shared.
  void ExpandSecurityMacros();
  bool RecognisedSecMacro(const std::string& fnString);
  std::string ExpandSecMacro(const std::string& fnString, std::vector<std::string>& StrParameters);
  // The condition of the skill logic of that type over the attribute
  // table; "1=1" without one, "1=0" (logged) when it does not run.
  std::string FILTEREDATTRIBUTES(const std::string& logictype);
  std::string ATTRGetFieldSubQueryFn(const std::vector<std::string>& Chain);
  // The table's stored fields whose field security grants every right of
  // RequiredSecurity; nothing for a table the session does not know.
  void addRequiredSecurityFields(const std::string& Name, const std::string& Alias,
                                 core::TSecurity RequiredSecurity);
  void addReadableFields(const std::string& Name, const std::string& Alias) override;
  void AddSQLTableandRequiredSecurityFields(const std::string& Name, const std::string& Alias,
                                            bool RequireRecord, core::TSecurity RequiredSecurity,
                                            const std::string& TableCondition, bool BypassCache,
                                            const std::string& TableSQL,
                                            const std::string& TablePrms);
  // The table with the fields that grant the SQL object's rights.
  void AddSQLTableandFields(const std::string& Name, const std::string& Alias, bool RequireRecord,
                            const std::string& TableCondition, bool BypassCache,
                            const std::string& TableSQL, const std::string& TablePrms) override;
  // The table with all its stored fields.
  void AddSQLTableandAllFields(const std::string& Name, const std::string& Alias,
                               bool RequireRecord, const std::string& TableCondition,
                               bool BypassCache, const std::string& TableSQL,
                               const std::string& TablePrms) override;

  // ---- the macro language
  bool RecognisedFn(const std::string& fnString);
  std::string DependantFnFormat(const std::string& fnString,
                                std::vector<std::string>& StrParameters);
  std::string FilterTable(const std::string& Tbl, const std::string& FilterName,
                          const std::string& Parameters);

  // ---- literals, parameters and stored-function names
  std::string GetDBFnNAme(const std::string& TableName, const std::string& FieldName);
  std::string SQLParameter(const std::string& Value, core::TFieldType DataType);

  // ---- own-line and history sub-queries
  std::string GetOwnlineSubQueryFn(TQ3Database& Database, const std::vector<std::string>& Chain,
                                   bool UseIDParam);
  std::string GetOwnlineSubQueryFnResult(TQ3Database& Database,
                                         const std::vector<std::string>& Chain);
  std::string GetHistoryFieldSubQuery(TQ3Database& Database, const std::string& FldName,
                                      const TTableInfo* Tbl, const std::string& TblAlias,
                                      const std::string& Date, bool ReturnDescr);
  const TTableFunctionFieldInfo* GetFunctionFieldInfoForField(int32_t FieldNo);

  // ---- calculated and attribute fields
  std::string GetSubQueryForFnField(const TTableInfo* Tbl, const std::string& TblAlias,
                                    const std::string& Fld, bool& HasTotalComponents,
                                    const TTableFunctionFieldInfo*& fnFldInfo,
                                    bool AllowUseStoredFn, std::string ParamStr, bool wrapBrackets);
  std::string GetSubQueryForFnFieldIndex(int32_t Index, bool& HasTotalComponents,
                                         const TTableFunctionFieldInfo*& FnField);
  std::string GetSubQueryForFnFieldAlias(const std::string& Alias);
  void ReplaceConditionFieldsAlias(const std::string& OldAlias, const std::string& NewAlias);
  std::string GetSubQueryForAttrField(const TTableInfo* Tbl, const std::string& TblAlias,
                                      const std::string& Name);

  // ---- fitness and preference scores
  std::string FitnessExpansion(const TTableInfo* Tbl, const std::string& TblAlias,
                               const std::string& Text);
  std::string PreferenceExpansion(const TTableInfo* Tbl, const std::string& TblAlias,
                                  const std::string& Text);

  // ---- statement assembly helpers
  void AddHistoryJoinsToSQL();
  void ProcessTable(std::vector<bool>& Processed, int32_t Index, std::string& AddToSQL);
  bool ConditionWriteableInMain(int32_t TableNo);
  // The from-part text of a table: its derived-table text with parameters,
  // the virtual table's text, or its name; Info is the table's schema entry
  // (none for a derived table).
  std::string TableSourceText(const TSQLTable& Table, const TTableInfo*& Info);
  // The aggregate items for the head of the select list, followed by ", "
  // when the select items follow in the same list.
  std::string AggregateSelectHead();
  bool IsAggregateFunction(const TSQLField& Field);
  bool IsAggregateField(const std::string& Name);
  const TTableInfo* GetTblInfoforTblDescr(const std::string& Alias);

  TQ3Database* DB() const { return fDB; }
  bool IsGeneratingSQL() const { return fIsGeneratingSQL; }
  // Whether every text this object rendered so far (its security added,
  // its statement) depends on nothing but its own items, the session's
  // schema and the session's identity, so that the same items render the
  // same text and parameters again within the session: no macro or
  // calculated field read the clock, the database's rows, the session's
  // filters or logic sets, the attribute catalogue or a query's input.
  bool RendersRepeatably() const { return !readBeyondItems_; }
  // Notes that the rendering read something of that kind.
  void NoteReadBeyondItems() { readBeyondItems_ = true; }
  const std::vector<int32_t>& FieldOrder() const { return FieldOrderMap; }

  // Switches the session sets while it examines calculated fields; they
  // keep their values across renderings.
  bool fIgnoreOwnline = false;
  bool fNoStoredFunctions = false;
  TBeforeExpandOutDBCalcfieldEvent fBeforeExpandOutDBCalcField;

 protected:
  int32_t fPrmTick = 0;
  bool fHasFnFields = false;
  TQ3Database* fDB;
  std::map<std::string, std::string, NoCaseLess> FCachedOwnlineMap;
  int32_t SecuritiesAdded = 0;
  // Virtual tables being secured around this generator: a virtual table that
  // reaches itself again through its "tbl(" names must not recurse forever.
  int32_t virtualTableDepth_ = 0;
  std::vector<int32_t> FieldOrderMap;
  int32_t NextFieldOrder = 1;
  int32_t SubQuerySelects = 0;
  bool fIsGeneratingSQL = false;
  const TTableInfo* ffitnessworkingTbl = nullptr;
  std::string ffitnessworkingTblAlias;
  int32_t fFitnessMultiplier = 0;
  int32_t fFitnessMinAndWeight = 0;
  bool fFitnessEnsurePositive = false;
  std::vector<RStarExpandTable> FStarExpandTables;
  // Whether this rendering's aggregate items opened an inner select, which
  // FinaliseAggregateFunctionsSQL closes.
  bool aggregateInnerOpen_ = false;

  // Pieces of the generic steps that dialects reuse.
  void AddRequiredRecordSQL(std::string& ResultSQL, bool& WhereDone);
  std::string SortItemText(const TSQLOrderField& SortField);
  void AddDefaultOrderSQL(std::string& SortText);
  void WriteSortClauses(std::string& ResultSQL, const std::string& SortText,
                        const std::string& GroupText);

 private:
  std::string RenderMacro(const std::string& name, std::vector<std::string>& args);
  std::string CalcFieldMacro(const std::string& name, std::vector<std::string>& args);
  std::string GetSFParams(const TTableFunctionFieldInfo& fn, const std::string& ParamStr);
  void NarrowStarSelects(std::string& selectText, const std::string& tailText,
                         std::string& fromText);
  std::string QualifyTableCondition(const TTableInfo* Tbl, const std::string& Alias,
                                    const std::string& Condition);
  std::string FitnessMacroReplace(const std::string& name, std::vector<std::string>& args);

  // The calculated fields being expanded, innermost last: a calculation that
  // reaches itself again is a cycle.
  std::vector<const TTableFunctionFieldInfo*> fnFieldStack_;
  // Macro renderings nest through the re-expansion of each result: how deep
  // the current one is, and how many one outermost expansion has made. Both
  // are bounded so that macros producing further calls end in an error.
  int32_t macroDepth_ = 0;
  int32_t macroRenderings_ = 0;
  bool readBeyondItems_ = false;
};

// Whether a function macro of that (upper-case) name renders the same text
// each time from the same arguments within a session: its rendering reads
// only its arguments, the user's schema and the session's identity.
bool IsRepeatableMacro(std::string_view upperName);

// The text with every "#FNFLD(" OldAlias ")" reference (alias compared
// ignoring case) changed to NewAlias; other text is copied.
std::string ReplaceFnFieldAliasInString(const std::string& Text, const std::string& OldAlias,
                                        const std::string& NewAlias);

// The text with every "#FNFLD(" alias ")" reference replaced by what
// OnAlias answers for the alias (trimmed, unquoted when quoted); raises
// "#FNFLD( without corresponding )" for a reference without its ")".
std::string MapFnFieldAliases(const std::string& Text,
                              const std::function<std::string(const std::string&)>& OnAlias);

// Splits "set_attribute_field" at the separator: the set part before the
// first one, the attribute part before the next, the field part after it.
// Parts that the name does not have keep their values.
void SplitParts(const std::string& Combined, std::string& SetPart, std::string& AttrPart,
                std::string& FieldPart, char Separator);

}  // namespace kov::sql
