/*
 * Presents a schema table to the SQL generator. The constructor copies the stored fields and their
 * security rules into plain structs, which then serve field access without asking the table again.
 * Calculated fields are instead converted on first request and kept by the address of their schema
 * object, with separate lookup maps in front of them for names and descriptions. Table-level
 * questions, such as names, ordering and security SQL, go straight to the table, which must
 * therefore outlive the view.
 */
#include "sql/generator/schema_table_view.h"

#include <algorithm>

#include "schema/fields/field_link.h"
#include "schema/fields/field_value.h"
#include "schema/fields/field_value_security.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "sql/expressions/text_case.h"

namespace kov::sql {

namespace {

// Entries keep the order of the collection, because ValueRulesTerm lets the first entry that
// matches a value decide it. Null rules are dropped, and a collection without rules yields just
// the default.
SqlFieldSecurity ValueSecurityOf(const schema::TFieldSecurityCollection& rules) {
  SqlFieldSecurity out;
  out.Default = rules.DefaultSecurity();
  for (int32_t i = 0; i < rules.GetSecurityValuesCount(); ++i) {
    const schema::TFieldValueSecurity* rule = rules.GetSecurityFieldValue(i);
    if (!rule) continue;
    SqlValueSecurity entry;
    entry.Security = rule->Security();
    entry.IsFormula = rule->isFormula();
    entry.Formula = rule->Formula();
    // A formula has no stored value to read, so its Value stays as constructed; readers must test
    // IsFormula before using Value.
    if (!entry.IsFormula)
      entry.Value = schema::ReadFieldValue(rule->FieldType(), rule->GetData(), rule->DataSize());
    out.Entries.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

SchemaTableView::SchemaTableView(schema::TTableInfo& table) : table_(table) {
  // Views are built again whenever the schema loader re-reads a table, so
  // each build allocates its field list once.
  fields_.reserve(static_cast<size_t>(std::max(table_.FieldCount(), 0)));
  for (int32_t i = 0; i < table_.FieldCount(); ++i) {
    schema::TTableFieldInfo* f = table_.Field(i);
    // Skipping a null field closes the gap, so view positions can differ from table positions:
    // with fields A, null, C, the view's FieldCount is 2 and FieldAt(1) is C, which the table
    // holds at 2.
    if (!f) continue;
    SqlSchemaField field;
    field.Name = f->FieldName();
    field.Description = f->GetFieldDescription();
    for (const auto& link : f->Links())
      field.Links.push_back(
          {link->LinkTable(), link->LinkName(), link->LinkField(), link->HasSecurity()});
    field.MultiValueTable = f->GetMultiValueTable();
    field.MultiValueLinkTable = f->MultiValueLinkTable();
    field.LinkedMultiValue = f->IsLinkedMultiValueField();
    field.DataType = f->FieldType();
    field.FieldSecurity = f->GetFieldSecurity();
    field.ValueSecurity = ValueSecurityOf(f->FieldSecurityCollection());
    field.HasLinkSecurity = f->HasLinkSecurity();
    // These are this field's rules for rows of other tables, stored under the other table's name,
    // the key ForeignSecurityFor searches by. A name without a rule collection gets no entry.
    const core::TStringList& foreign = f->ForeignSecurityList();
    for (int32_t k = 0; k < foreign.Count(); ++k)
      if (const schema::TFieldSecurityCollection* rules = f->ForeignSecurity(foreign[k]))
        field.ForeignSecurity.emplace_back(foreign[k], ValueSecurityOf(*rules));
    fields_.push_back(std::move(field));
  }
}

SchemaTableView::~SchemaTableView() = default;

std::string SchemaTableView::TableName() const { return table_.TableName(); }
std::string SchemaTableView::Description() const { return table_.TableDescription(); }
bool SchemaTableView::HasID() const { return table_.HasID(); }
std::string SchemaTableView::IDFieldName() const { return table_.IDFieldName(); }
bool SchemaTableView::IsVirtualTable() const { return table_.VirtualTable(); }
std::string SchemaTableView::VirtualTableSQL() const { return table_.VirtualTableBaseSQL(); }
std::string SchemaTableView::OrderBy() const { return table_.OrderBy(); }
int32_t SchemaTableView::FieldCount() const { return static_cast<int32_t>(fields_.size()); }
// at() throws std::out_of_range for a bad index; a negative one converts to a huge unsigned value
// and throws too.
const SqlSchemaField& SchemaTableView::FieldAt(int32_t index) const { return fields_.at(index); }

// The first field in table order that matches wins. Each spelling asked for gets its own entry,
// misses included. The cached pointers stay valid because fields_ is not modified after
// construction, so a change that adds or reorders fields later would have to clear this map.
const SqlSchemaField* SchemaTableView::FindField(std::string_view name) const {
  const auto known = fieldsByName_.find(std::string(name));
  if (known != fieldsByName_.end()) return known->second;
  const SqlSchemaField* found = nullptr;
  for (const SqlSchemaField& f : fields_) {
    if (SameText(f.Name, name)) {
      found = &f;
      break;
    }
  }
  fieldsByName_.emplace(std::string(name), found);
  return found;
}

const SqlCalcField* SchemaTableView::FindFunctionField(std::string_view name,
                                                       bool byDescription) const {
  const int32_t count = table_.FunctionFieldsList().Count();
  // calcCount_ starts at -1, so the first call always takes this branch. Only the lookup maps are
  // cleared; calc_ keeps its views, so pointers handed out earlier still hold and a repeated
  // lookup of the same schema object returns the same view.
  if (count != calcCount_) {
    calcByName_.clear();
    calcByDescription_.clear();
    calcCount_ = count;
  }
  auto& known = byDescription ? calcByDescription_ : calcByName_;
  const std::string key(name);
  const auto found = known.find(key);
  if (found != known.end()) return found->second;
  const SqlCalcField* field = View(table_.GetFunctionFieldInfo(key, byDescription));
  known.emplace(key, field);
  return field;
}

const SqlCalcField* SchemaTableView::GetFunctionFieldInfo(std::string_view name) const {
  return FindFunctionField(name, false);
}

const SqlCalcField* SchemaTableView::GetFunctionFieldInfoByDescription(
    std::string_view descr) const {
  return FindFunctionField(descr, true);
}

int32_t SchemaTableView::GetAttributeSetID(std::string_view name) const {
  return table_.GetAttributeSetID(std::string(name));
}

// Member by member, so that a view the generator is reading keeps its
// storage when it is filled again with the same values.
void FillCalcFieldView(SqlCalcField& c, schema::TTableFunctionFieldInfo& fn) {
  c.FieldName = fn.FieldName();
  c.Description = fn.GetFieldDescription();
  c.FieldType = fn.FieldType();
  c.DBFnName = fn.DBFnName();
  c.ForceDBCalcField = fn.ForceDBCalcField();
  c.DisallowStoredFunction = fn.DisallowStoredFunction();
  c.Numerator = fn.Numerator();
  c.Denominator = fn.Denominator();
  // The list is emptied first because the loop appends; filling the same view twice would
  // otherwise double its driving fields.
  c.DrivingFields.clear();
  for (int32_t i = 0; i < fn.DrivingFields().Count(); ++i)
    c.DrivingFields.push_back(fn.DrivingFields()[i]);
  c.FunctionParameterCount = fn.FunctionParameters().Count();
  c.DateSensitive = fn.DateSensitive();
  c.HasRESOwnLine = fn.HasRESOwnLine();
  c.HasUSROwnLine = fn.HasUSROwnLine();
  c.HasFilterParameter = fn.HasFilterParameter();
  c.Calc = fn.GetCalc();
  c.From = fn.GetFrom();
  c.Link = fn.GetLink();
  c.BaseField = fn.GetBaseField();
  c.Condition = fn.GetCondition();
  c.NullValue = fn.GetNullValue();
  c.MinValue = fn.GetMinValue();
  c.MaxValue = fn.GetMaxValue();
}

// Keyed by the schema object, so a field found once by name and once by description gives one
// shared view. The view is filled only when created; later changes to the field reach it through
// another FillCalcFieldView call.
const SqlCalcField* SchemaTableView::View(schema::TTableFunctionFieldInfo* fn) const {
  if (!fn) return nullptr;
  // Indexing inserts an empty slot for a new key, and the reference to it stays valid because
  // std::map does not move its elements.
  std::unique_ptr<SqlCalcField>& slot = calc_[fn];
  if (slot) return slot.get();
  slot = std::make_unique<SqlCalcField>();
  FillCalcFieldView(*slot, *fn);
  return slot.get();
}

}  // namespace kov::sql

namespace kov::sql {

// Or is also the fallback for a value that no case lists.
SqlSecurityType SchemaTableView::SecurityType() const {
  switch (table_.SecurityType()) {
    case schema::stAnd:
      return SqlSecurityType::And;
    case schema::stOpenOr:
      return SqlSecurityType::OpenOr;
    case schema::stLogic:
      return SqlSecurityType::Logic;
    case schema::stOr:
      break;
  }
  return SqlSecurityType::Or;
}

// Insert maps to the table's append rule. A right outside these four gives empty text, which
// AddSecurityToTableRecord treats as no condition to add.
std::string SchemaTableView::LogicSecuritySQL(core::TSecurityMember Access) const {
  switch (Access) {
    case core::scRead:
      return table_.GetReadSecuritySQL();
    case core::scInsert:
      return table_.GetAppendSecuritySQL();
    case core::scUpdate:
      return table_.GetUpdateSecuritySQL();
    case core::scDelete:
      return table_.GetDeleteSecuritySQL();
    default:
      return std::string();
  }
}

// The chain is copied in order into the list type the schema model takes.
std::string SchemaTableView::SubQueryFn(const std::vector<std::string>& Chain) const {
  core::TStringList chain;
  for (const std::string& e : Chain) chain.Add(e);
  return table_.GetSubQueryFn(chain);
}

}  // namespace kov::sql
