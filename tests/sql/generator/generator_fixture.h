/*
 * Answers the generator's questions from plain maps and flags, so tests need no database server. A
 * test fills the public members of a MemSession and its MemTables, then builds a generator on that
 * session. The overrides read those members on each call, so a change made between two renderings
 * shows in the second. A query from GetQuery keeps a pointer to the session: opening it logs its
 * statement in the session and looks up the answering row by that text. The session must therefore
 * outlive its queries.
 */
#pragma once

// An in-memory schema and session for the SQL generator: tables with
// fields, links, history fields and calculated fields, named filters, user
// macros, the user's ids, and canned results for the queries the generator
// runs itself (cached own-line values).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/dataset.h"
#include "core/text/string_list.h"
#include "sql/database.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_view.h"
#include "sql/query.h"

namespace kov::sql::testing {

class MemTable : public SqlSchemaTable {
 public:
  // The name is fixed here and IDFieldName derives from it, so "BKG" gets the ID field "BKG_ID".
  // Everything else is set through the public members.
  explicit MemTable(std::string name) : name_(std::move(name)) {}

  std::string TableName() const override { return name_; }
  std::string Description() const override { return description; }
  bool HasID() const override { return hasID; }
  std::string IDFieldName() const override { return name_ + "_ID"; }
  // There is no separate flag: giving virtualSQL a text is what makes the table virtual.
  bool IsVirtualTable() const override { return !virtualSQL.empty(); }
  std::string VirtualTableSQL() const override { return virtualSQL; }
  std::string OrderBy() const override { return orderBy; }
  int32_t FieldCount() const override { return static_cast<int32_t>(fields.size()); }
  // An index out of range throws std::out_of_range; a negative one converts to a huge unsigned
  // value and throws too.
  const SqlSchemaField& FieldAt(int32_t index) const override { return fields.at(index); }
  // The first match wins. The pointer goes into the fields vector, so adding another field may
  // leave it dangling.
  const SqlSchemaField* FindField(std::string_view name) const override {
    for (const SqlSchemaField& f : fields)
      if (SameText(f.Name, name)) return &f;
    return nullptr;
  }
  const SqlCalcField* GetFunctionFieldInfo(std::string_view name) const override {
    for (const auto& f : calcFields)
      if (SameText(f->FieldName, name)) return f.get();
    return nullptr;
  }
  const SqlCalcField* GetFunctionFieldInfoByDescription(std::string_view descr) const override {
    // Fields without a description are skipped, otherwise an empty descr would match the first of
    // them.
    for (const auto& f : calcFields)
      if (!f->Description.empty() && SameText(f->Description, descr)) return f.get();
    return nullptr;
  }
  int32_t GetAttributeSetID(std::string_view name) const override {
    // Only the argument goes through UpperText, so keys must be stored in that form. An unknown
    // name gives 0.
    const auto it = attributeSets.find(UpperText(name));
    return it == attributeSets.end() ? 0 : it->second;
  }

  SqlSecurityType SecurityType() const override { return securityType; }
  std::string LogicSecuritySQL(core::TSecurityMember Access) const override {
    const auto it = logicSQL.find(Access);
    return it == logicSQL.end() ? std::string() : it->second;
  }

  // Returns the table so that calls can be chained. Further settings go on fields.back(), through
  // a reference that is good only until the next field is added.
  MemTable& Field(const std::string& name, std::vector<SqlFieldLink> links = {}) {
    SqlSchemaField f;
    f.Name = name;
    f.Links = std::move(links);
    fields.push_back(f);
    return *this;
  }
  MemTable& HistoryField(const std::string& name, const std::string& valueTable,
                         const std::string& linkTable) {
    SqlSchemaField f;
    f.Name = name;
    f.MultiValueTable = valueTable;
    f.MultiValueLinkTable = linkTable;
    fields.push_back(f);
    return *this;
  }
  // Returns the new calculated field, not the table, so the caller can fill in the rest. Each
  // field is its own allocation, so the reference survives later additions.
  SqlCalcField& Calc(const std::string& name, const std::string& calc) {
    calcFields.push_back(std::make_unique<SqlCalcField>());
    calcFields.back()->FieldName = name;
    calcFields.back()->Calc = calc;
    return *calcFields.back();
  }

  std::string description;
  bool hasID = true;
  std::string virtualSQL;
  std::string orderBy;
  std::vector<SqlSchemaField> fields;
  std::vector<std::unique_ptr<SqlCalcField>> calcFields;
  std::map<std::string, int32_t> attributeSets;
  SqlSecurityType securityType = SqlSecurityType::Or;
  std::map<core::TSecurityMember, std::string> logicSQL;

 private:
  std::string name_;
};

// One canned row: the field type and value of the first column.
struct CannedValue {
  core::TFieldType type = core::ftUnknown;
  core::Variant value;
};

// Holds at most one row of one column. Eof depends only on whether row is set, not on any
// position.
class CannedDataSet : public core::TDataSet {
 public:
  core::TBookmark GetBookmark() override { return {}; }
  void GotoBookmark(const core::TBookmark&) override {}
  void Last() override {}
  bool Eof() override { return !row.has_value(); }
  int32_t FieldCount() override { return row ? 1 : 0; }
  // Type and value read the row unchecked and ignore the index, so call them only while Eof is
  // false.
  core::TFieldType FieldDataType(int32_t) override { return row->type; }
  core::Variant FieldValue(int32_t) override { return row->value; }
  std::optional<CannedValue> row;
};

class MemSession;

class CannedQuery : public Tq3Query {
 public:
  explicit CannedQuery(MemSession* db);
  core::TStringList& GetInternalSQL() override { return internal_; }
  bool GetPrepared() override { return false; }
  bool GetRequestLive() override { return false; }
  void SetRequestLive(bool) override {}
  int32_t GetRowsAffected() override { return 0; }
  bool GetUniDirectional() override { return true; }
  void SetUniDirectional(bool) override {}
  void Prepare() override {}
  void UnPrepare() override {}
  core::TDataSet& DS() override { return ds_; }

 protected:
  void DoOpen() override;
  int32_t DoExecSQL() override { return 0; }
  // DoOpen leaves the data set alone when no result matches, so this reset keeps an earlier row
  // from showing after a reopen.
  void DoClose() override { ds_.row.reset(); }
  // Nothing is bound: results are chosen by statement text alone, whatever the parameter values.
  void AssignInternalParameters() override {}

 private:
  MemSession* db_;
  core::TStringList internal_;
  CannedDataSet ds_;
};

class MemSession : public TQ3Database {
 public:
  std::unique_ptr<Tq3Query> GetQuery() override { return std::make_unique<CannedQuery>(this); }
  std::unique_ptr<Tq3SQL> GetSQLObject() override { return std::make_unique<TQ3DBSQL>(this); }
  // The pointer is left untouched, so the caller still owns the query.
  bool AddQueryToCache(std::unique_ptr<Tq3Query>&) override { return false; }

  const SqlSchemaTable* GetTableInfo(const std::string& name) override {
    // Uses find, so asking for an unknown table gives null and does not create it, unlike Table().
    const auto it = tables.find(UpperText(name));
    return it == tables.end() ? nullptr : it->second.get();
  }
  std::string GetFilterSQL(const std::string& tbl, const std::string& filter) override {
    const auto it = filters.find(UpperText(tbl) + "/" + UpperText(filter));
    return it == filters.end() ? std::string() : it->second;
  }
  bool GetMacroFormat(const std::string& name, std::string& format) override {
    const auto it = macros.find(UpperText(name));
    if (it == macros.end()) return false;
    format = it->second;
    return true;
  }
  SqlAttributeCatalogue* AttrCollection() override { return catalogue; }
  std::string GetNetworkName() override { return networkName; }
  std::string GetApplicationName() override { return applicationName; }
  // Logic names must match exactly; tables, filters and macros are looked up through UpperText.
  bool GetLogic(const std::string& Name, std::string& Logic) override {
    const auto it = logics.find(Name);
    if (it == logics.end()) return false;
    Logic = it->second;
    return true;
  }
  int32_t GetUserID() override { return userID; }
  int32_t GetResID() override { return resID; }
  int32_t GetOriginatorID() override { return originatorID; }
  bool NeedsStringParamsFix() override { return stringParamsFix; }
  bool UseDBCalcFields() override { return useDBCalcFields; }
  bool AddRunAtParameter() override { return addRunAt; }

  MemTable& Table(const std::string& name) {
    // The first call creates the table with the spelling given; later calls return the same one.
    // The map holds pointers, so the reference stays valid as tables are added.
    auto& slot = tables[UpperText(name)];
    if (!slot) slot = std::make_unique<MemTable>(name);
    return *slot;
  }

  std::map<std::string, std::unique_ptr<MemTable>> tables;
  std::map<std::string, std::string> filters;  // "TBL/FILTER" -> condition
  std::map<std::string, std::string> macros;
  SqlAttributeCatalogue* catalogue = nullptr;
  std::string networkName = "jsmith";
  std::string applicationName = "Kovani Web";
  std::map<std::string, std::string> logics;
  int32_t userID = 7;
  int32_t resID = 42;
  int32_t originatorID = 0;
  bool stringParamsFix = false;
  bool useDBCalcFields = false;
  bool addRunAt = false;
  // Statements the session's queries opened, and the rows they answer.
  std::vector<std::string> opened;
  // Keyed by the statement exactly as DoOpen builds it, without trailing line ends.
  std::map<std::string, CannedValue> results;
};

inline CannedQuery::CannedQuery(MemSession* db) : Tq3Query(db), db_(db) {}

// Defined down here because it uses members of MemSession, which must be complete by then.
inline void CannedQuery::DoOpen() {
  std::string sql;
  // Lines are joined with no separator added, so a key in results must be written the same way.
  for (int32_t i = 0; i < internal_.Count(); ++i) sql += internal_[i];
  while (!sql.empty() && (sql.back() == '\n' || sql.back() == '\r')) sql.pop_back();
  // Logged before the lookup, so statements without a canned result are recorded too; those leave
  // the data set at Eof.
  db_->opened.push_back(sql);
  const auto it = db_->results.find(sql);
  if (it != db_->results.end()) ds_.row = it->second;
}

}  // namespace kov::sql::testing
