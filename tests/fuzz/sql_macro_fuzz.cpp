// libFuzzer target for the SQL generator's macro language and CASE
// folding. The input is an SQL text: it is expanded as a macro text, folded,
// and rendered as the condition of a statement over a small schema (with a
// calculated field that refers to itself and a user macro). Every outcome
// must be a text or a kov::Exception; no text may grow without bound.
// Built by scripts/build-fuzz.sh; not part of the default test run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "sql/database.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_view.h"
#include "sql/optimise/case_elimination.h"

namespace sql_macro_fuzz {

using namespace kov;
using namespace kov::sql;

namespace {

constexpr size_t kMaxOutput = 64u << 20;

class OneTable : public SqlSchemaTable {
 public:
  OneTable() {
    field_.Name = "RES_RATE";
    cost_.FieldName = "Cost";
    cost_.Calc = "RES_RATE * 2";
    loop_.FieldName = "Loop";
    loop_.Calc = "Cost + Loop";
  }
  std::string TableName() const override { return "RES"; }
  std::string Description() const override { return "Resource"; }
  bool HasID() const override { return true; }
  std::string IDFieldName() const override { return "RES_ID"; }
  bool IsVirtualTable() const override { return false; }
  std::string VirtualTableSQL() const override { return ""; }
  std::string OrderBy() const override { return ""; }
  int32_t FieldCount() const override { return 1; }
  const SqlSchemaField& FieldAt(int32_t) const override { return field_; }
  const SqlSchemaField* FindField(std::string_view name) const override {
    return name == "RES_RATE" ? &field_ : nullptr;
  }
  const SqlCalcField* GetFunctionFieldInfo(std::string_view name) const override {
    return name == "Cost" ? &cost_ : name == "Loop" ? &loop_ : nullptr;
  }
  const SqlCalcField* GetFunctionFieldInfoByDescription(std::string_view) const override {
    return nullptr;
  }
  int32_t GetAttributeSetID(std::string_view) const override { return 0; }

 private:
  SqlSchemaField field_;
  SqlCalcField cost_, loop_;
};

class Session : public TQ3Database {
 public:
  std::unique_ptr<Tq3Query> GetQuery() override { throw Exception("no queries while fuzzing"); }
  std::unique_ptr<Tq3SQL> GetSQLObject() override { return std::make_unique<TQ3DBSQL>(this); }
  bool AddQueryToCache(std::unique_ptr<Tq3Query>&) override { return false; }
  const SqlSchemaTable* GetTableInfo(const std::string& name) override {
    return name == "RES" ? &table_ : nullptr;
  }
  bool GetMacroFormat(const std::string& name, std::string& format) override {
    if (name != "PAIR") return false;
    format = "(%s, %1:s)";
    return true;
  }

 private:
  OneTable table_;
};

void Check(const std::string& text) {
  if (text.size() > kMaxOutput) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Session db;
  TQ3DBSQL gen(&db);
  gen.AddSQLTable("RES", "R");
  try {
    std::string text = input;
    gen.ExpandOutIndependantSQL(text);
    Check(text);
  } catch (const kov::Exception&) {
  }
  try {
    Check(EliminiateCases(input));
  } catch (const kov::Exception&) {
  }
  try {
    gen.SetCondition(input);
    gen.AddSQLField("R", "Q3Calcfn_Cost", "Cost");
    Check(gen.SQL());
  } catch (const kov::Exception&) {
  }
  return 0;
}

}  // namespace sql_macro_fuzz
