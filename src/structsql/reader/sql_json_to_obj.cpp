/*
 * Reads a JSON query and feeds it to an SQL builder and a metadata object side by side: the
 * builder receives what the database must answer, the metadata what the output needs to know. The
 * select tree is read first, table by table from the root, because sort, group and filter entries
 * refer to tables and fields registered there. Tables are registered before their fields, since
 * fields copy the table's alias. Fields that cannot be selected directly stay in the metadata
 * only. Running counts stop a query that exceeds the engine's limits.
 */
#include "structsql/reader/sql_json_to_obj.h"

#include "core/log/core_log.h"
#include "database/session.h"
#include "entity/json/json_writer.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"
#include "sql/db_con_factory.h"
#include "structsql/alias/alias_strategies.h"
#include "structsql/builder/sql_obj_builder.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/utils/fields_provider.h"
#include "structsql/utils/json_utils.h"
#include "structsql/utils/schema_names.h"

namespace kov::structsql {

namespace {

// These mark ids and aliases that come from the query's text, which keeps them apart from names
// without the prefix. ResolveReference tries the marked form of an id first.
constexpr const char* kJsonId = "JSONID_";
constexpr const char* kJsonAlias = "JSONALIAS_";
// The member's string, or empty when it is missing or no string.
std::string Text(const core::Json& AObject, const char* AKey) {
  if (!AObject.is_object()) return {};
  auto it = AObject.find(AKey);
  return it != AObject.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool Has(const core::Json& AObject, const char* AKey) {
  return AObject.is_object() && AObject.contains(AKey);
}

// The comparison is exact and case-sensitive; an unknown name gives mtNone instead of an error.
TMacroTypeSQL MacroType(const std::string& AName) {
  if (AName == "nullVal") return mtNullVal;
  if (AName == "upper") return mtUpper;
  if (AName == "dateTruncate") return mtDateTruncate;
  if (AName == "isBlankString") return mtIsBlankString;
  return mtNone;
}

}  // namespace

// Accepts a macro as a bare name or as an object with "macro" and "parameters", so "upper" and
// {"macro": "upper"} read alike. Each element yields one entry, even when its name is unknown, and
// anything but an array reads as no macros.
RMacroInfoArray ReadMacros(const core::Json& AMacros) {
  RMacroInfoArray macros;
  if (!AMacros.is_array()) return macros;
  for (const core::Json& element : AMacros) {
    RMacroInfo info;
    if (element.is_string()) {
      info.MacroType = MacroType(element.get<std::string>());
    } else if (element.is_object()) {
      info.MacroType = MacroType(Text(element, "macro"));
      auto parameters = element.find("parameters");
      if (parameters != element.end() && parameters->is_array()) {
        for (const core::Json& p : *parameters) info.Values.push_back(JsonValueText(p));
      }
    }
    macros.push_back(std::move(info));
  }
  return macros;
}

// Either alias strategy may be null; tables and fields then keep the aliases and ids they already
// have.
TSqlJsonToObj::TSqlJsonToObj(std::shared_ptr<ISqlAliasStrategy> AIDGenerationStrategy,
                             std::shared_ptr<ISqlAliasStrategy> AOutputAliasGenerationStrategy,
                             TSqlLinkDiscoverStrategies ALinkDiscoverStrategies,
                             TEngineLimits ALimits)
    : FIdGenerationStrategy(std::move(AIDGenerationStrategy)),
      FOutputAliasGenerationStrategy(std::move(AOutputAliasGenerationStrategy)),
      FLinkDiscoverStrategies(std::move(ALinkDiscoverStrategies)),
      limits_(ALimits) {}

TSqlJsonToObj::~TSqlJsonToObj() = default;

void TSqlJsonToObj::BuildFromData(std::string_view AData) {
  // The nesting is checked on the raw text, before the parser builds a tree from it.
  CheckJsonTextNesting(AData);
  // With exceptions switched off, a syntax error gives a discarded value, which the next check
  // reports as a wrong format.
  core::Json document = core::Json::parse(AData, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    throw InvalidSQLQueryWrongFormat("The query is not a JSON object");
  }
  BuildFromObject(document);
}

// A query without "select" is left unread without an error, and neither the builder nor the
// metadata is touched. Otherwise the builder, metadata and fields provider must be set beforehand.
void TSqlJsonToObj::BuildFromObject(const core::Json& AObject) {
  if (!AObject.is_object()) return;
  auto select = AObject.find("select");
  if (select == AObject.end()) return;
  if (!FBuilder || !FMetadata || !FFieldsProvider) {
    throw InvalidSQLQueryException("The query reader has no builder, metadata or fields provider");
  }
  db_ = dynamic_cast<database::TQ3Database*>(sql::TDbConFactory::getInstance());
  if (db_ == nullptr) throw InvalidSQLQueryException("No database session for the query reader");
  // The root select has no parent path, which is how ReadSelect knows that there is no join to
  // read.
  ReadSelect(*select, nullptr);
  // An SQL object without select fields would answer every column.
  if (selected_ == 0) {
    throw InvalidSQLQueryFieldNotFoundInDBException("The query selects no field found in DB Schema");
  }
  // Sort, group and filter can come only after the select tree, because their references are
  // looked up in the metadata it has filled.
  ReadGroupAndSort(AObject);
  auto filter = AObject.find("filter");
  if (filter != AObject.end()) ReadCondition(*filter, 0);
  // The row limit: the query's own, never more than the engine allows.
  auto limit = AObject.find("limit");
  int64_t rows = 0;
  if (limit != AObject.end() && limit->is_number_integer()) {
    // An unsigned number above the signed range is clamped to INT64_MAX; converted directly it
    // could turn negative and pass for no limit.
    rows = !limit->is_number_unsigned()            ? limit->get<int64_t>()
           : limit->get<uint64_t>() > INT64_MAX ? INT64_MAX
                                                 : limit->get<int64_t>();
    if (rows > limits_.maxRows) {
      throw InvalidSQLQueryLimitException("The query asks for " + JsonValueText(*limit) +
                                          " rows; at most " + std::to_string(limits_.maxRows) +
                                          " are allowed");
    }
  }
  // Zero, a negative number and a value that is not whole all count as no limit of the query's
  // own.
  if (rows > 0) {
    FBuilder->SetLimit(static_cast<int32_t>(rows));
  } else {
    // Without a limit of its own the query reads one row past the bound,
    // which tells a result the bound would cut from one that fits: the
    // first is refused whole, never answered in part.
    FBuilder->SetLimit(limits_.maxRows < INT32_MAX ? limits_.maxRows + 1 : limits_.maxRows);
    FMetadata->SetRowCap(limits_.maxRows);
  }
}

// Reads one table with its join, its fields and then its joined tables, recursively. The root is
// at depth 1, so a limit of 3 allows the root and two levels of joins below it.
void TSqlJsonToObj::ReadSelect(const core::Json& ASelect, const TPath* AParentPath) {
  if (!ASelect.is_object()) throw InvalidSQLQueryWrongFormat("A select statement is not a JSON object");
  const int32_t depth = AParentPath == nullptr ? 1 : AParentPath->Length() + 1;
  if (depth > limits_.maxNestingDepth) {
    throw InvalidSQLQueryLimitException("The query joins tables deeper than " +
                                        std::to_string(limits_.maxNestingDepth) + " levels");
  }
  const std::string code = Text(ASelect, "table");
  auto table = std::make_unique<TMetadataTable>(code, AParentPath);
  const std::string output = Text(ASelect, "outputProperty");
  table->SetOutputProperty(output.empty() ? code : output);
  // The path holds a plain pointer to the table. It stays valid after the move below, because the
  // metadata then owns the same object.
  TPath path(AParentPath, table.get());
  if (AParentPath != nullptr) {
    CountUpToLimit(joins_, 1, limits_.maxJoins, "The query joins more than ", " tables");
    table->SetJoinField(Text(ASelect, "joinField"));
    table->SetJoinField2(Text(ASelect, "joinField2"));
    // Only the exact text "inner" gives an inner join; anything else, or no text at all, gives a
    // left outer join.
    table->SetJoinType(Text(ASelect, "join") == "inner" ? jtInner : jtLeftOuter);
    table->SetLinkProperty(Text(ASelect, "linkProperty"));
    // The strategies are asked in order and the first that succeeds ends the search. The flag
    // tells a strategy that no other comes after it.
    for (size_t i = 0; i < FLinkDiscoverStrategies.size(); ++i) {
      if (FLinkDiscoverStrategies[i]->FindJoinFields(*table,
                                                     i + 1 == FLinkDiscoverStrategies.size())) {
        break;
      }
    }
  }
  // The table's alias is set in here, and every field created below copies it, so this cannot move
  // further down.
  AddTable(std::move(table), path);
  auto all = ASelect.find("all");
  // Only a real boolean true counts; the string "true" is ignored.
  if (all != ASelect.end() && all->is_boolean() && all->get<bool>()) {
    AddPlainFields(FFieldsProvider->GetAllFields(code), path);
  }
  auto fields = ASelect.find("fields");
  if (fields != ASelect.end() && fields->is_array()) ReadFieldEntries(*fields, path);
  auto tables = ASelect.find("tables");
  if (tables != ASelect.end() && tables->is_array()) {
    // The path lives on this call's stack, which outlasts the recursive reads that use it as their
    // parent.
    for (const core::Json& joined : *tables) ReadSelect(joined, &path);
  }
}

// The alias is generated first because the builder, the join condition and later the fields all
// use it. The join also needs the parent's alias, so a parent has to be added before its children.
void TSqlJsonToObj::AddTable(std::unique_ptr<TMetadataTable> ATable, const TPath& APath) {
  if (FIdGenerationStrategy) ATable->SetAlias(FIdGenerationStrategy->GenerateTableAlias(APath));
  // A multi-value table is not part of the SQL statement; it is registered in the metadata only.
  if (!ATable->IsMultivalueTable()) {
    FBuilder->AddTableToObj(ATable->TableName(), ATable->GetAlias());
    if (const TMetadataTable* parent = ATable->ParentTable()) {
      FBuilder->AddJoinCondition(parent->TableName(), parent->GetAlias(), ATable->JoinField(),
                                 ATable->TableName(), ATable->GetAlias(), ATable->JoinField2(),
                                 ATable->JoinType());
    }
  }
  FMetadata->AddTable(std::move(ATable));
}

// Makes a field for the last table of the path, from a bare name or from an object. It is neither
// registered nor checked against the schema here; AddField does both.
std::unique_ptr<TMetadataField> TSqlJsonToObj::CreateField(const core::Json& AEntry,
                                                           const TPath& APath) {
  const TMetadataTable* table = APath.GetPart(APath.Length() - 1);
  auto field = std::make_unique<TMetadataField>(table->TableName(), table->GetAlias(), "", "", "");
  if (AEntry.is_string()) {
    field->SetFieldName(AEntry.get<std::string>());
  } else if (AEntry.is_object()) {
    field->SetFieldName(Text(AEntry, "field"));
    const std::string id = Text(AEntry, "id");
    if (!id.empty()) {
      field->SetID(kJsonId + id);
      FUsedJsonIds.push_back(field->GetID());
    }
    const std::string alias = Text(AEntry, "alias");
    if (!alias.empty()) {
      field->SetAlias(kJsonAlias + alias);
      FUsedJsonAlias.push_back(field->GetAlias());
    }
    // A date that is not given stays 0; only period fields and the like carry a range.
    field->SetStartDate(GetJSonDateFromStringDefault(Text(AEntry, "startDate"), 0));
    field->SetEndDate(GetJSonDateFromStringDefault(Text(AEntry, "endDate"), 0));
    auto hide = AEntry.find("hideFromOutput");
    field->SetHideFromOutput(hide != AEntry.end() && hide->is_boolean() && hide->get<bool>());
  } else {
    throw InvalidSQLQueryWrongFormat("A field entry is neither a name nor a JSON object");
  }
  return field;
}

void TSqlJsonToObj::ReadFieldEntries(const core::Json& AFields, const TPath& APath) {
  for (const core::Json& entry : AFields) {
    const std::string id = Text(entry, "id");
    // The first field of an id wins, and a later entry with the same id is skipped whole,
    // including any multi-value tables it would bring.
    if (!id.empty() && FMetadata->FindFieldByID(kJsonId + id) != nullptr) continue;
    std::unique_ptr<TMetadataField> field = CreateField(entry, APath);
    // The first strategy that recognises a multi-value field supplies a link table and a value
    // table. The link table is registered first and the value table below it, each followed by its
    // fields.
    for (const auto& strategy : FLinkDiscoverStrategies) {
      std::unique_ptr<TMetadataTable> linkTable;
      std::unique_ptr<TMetadataTable> valueTable;
      if (!strategy->FindMultivaluePath(*field, APath, linkTable, valueTable)) continue;
      TPath valuePath(&valueTable->Path(), nullptr);
      // The name is copied before the move, which leaves the pointer empty; the same holds for the
      // value table below.
      const std::string linkCode = linkTable->TableName();
      AddTable(std::move(linkTable), valuePath);
      AddPlainFields(FFieldsProvider->GetMultivalueLinkFields(linkCode), valuePath);
      TPath ownPath(&valuePath, valueTable.get());
      const std::string valueCode = valueTable->TableName();
      AddTable(std::move(valueTable), ownPath);
      auto fields = entry.is_object() ? entry.find("fields") : entry.end();
      // An empty "fields" list is treated like none at all, and the value table then gets its
      // default fields.
      if (entry.is_object() && fields != entry.end() && fields->is_array() && !fields->empty()) {
        for (const core::Json& valueEntry : *fields) AddField(CreateField(valueEntry, ownPath), ownPath);
      } else {
        AddPlainFields(FFieldsProvider->GetMultivalueDefaultFields(valueCode), ownPath);
      }
      break;
    }
    // A multi-value field is also added to its own table, after its tables, just like an ordinary
    // field.
    AddField(std::move(field), APath);
  }
}

// These fields have neither id nor alias from the query, so the strategies name them from the
// field name and the path.
void TSqlJsonToObj::AddPlainFields(const std::vector<std::string>& ANames, const TPath& APath) {
  const TMetadataTable* table = APath.GetPart(APath.Length() - 1);
  for (const std::string& name : ANames) {
    AddField(std::make_unique<TMetadataField>(table->TableName(), table->GetAlias(), name, "", ""),
             APath);
  }
}

// Completes the field's id and alias, registers it in the metadata, and passes it to the builder
// only if the database can select it from this table. The early returns below therefore leave a
// field that is known to the output but absent from the SQL.
void TSqlJsonToObj::AddField(std::unique_ptr<TMetadataField> AField, const TPath& APath) {
  CountFields(fields_, 1, limits_);
  if (FIdGenerationStrategy) {
    AField->SetID(FIdGenerationStrategy->GenerateFieldAlias(
        AField->FieldName(), AField->GetID(), APath, AField->StartDate(), AField->EndDate()));
  }
  if (FOutputAliasGenerationStrategy) {
    AField->SetAlias(FOutputAliasGenerationStrategy->GenerateFieldAlias(
        AField->FieldName(), AField->GetAlias(), APath, AField->StartDate(), AField->EndDate()));
  }
  // Ownership passes to the metadata on the next line, and this pointer keeps the field reachable
  // for the checks that follow.
  TMetadataField* field = AField.get();
  FMetadata->AddField(std::move(AField));

  const TMetadataTable* table = APath.GetPart(APath.Length() - 1);
  if (table->IsMultivalueTable()) return;
  // For a table loaded from the cache the SQL needs its id field only; the other fields stay in
  // the metadata.
  if (table->LoadFromCache() && field->FieldName() != FFieldsProvider->GetIdField(field->Table())) {
    return;
  }
  schema::TTableInfo* tableInfo = ExactSchemaTable(*db_, field->Table());
  schema::TFieldInfo* info =
      tableInfo == nullptr ? nullptr : ExactSchemaField(*db_, field->Table(), field->FieldName());
  // A name the schema does not hold raises no error by itself. It is not counted in selected_, so
  // BuildFromObject refuses the query only if no field at all could be selected.
  if (info == nullptr) return;
  if (info->IsDetailField()) {
    const std::string master = info->MasterTable();
    // A detail field gets a companion for its master record's description, provided the master
    // table has such a field: with the master "ABC" that is "ABC_DESCR". "USR" is accepted without
    // this lookup.
    if (master == "USR" || ExactSchemaField(*db_, master, master + "_DESCR") != nullptr) {
      // The companion is a field of its own towards the limit, so a detail field can count twice.
      CountFields(fields_, 1, limits_);
      const std::string name = field->FieldName() + "_DESCR";
      const core::TDateTime now = core::LocalNow();
      FMetadata->AddField(std::make_unique<TMetadataField>(field->Table(), field->GetTableAlias(),
                                                           name, name, name, now, now, true,
                                                           master, false));
    }
  }
  FBuilder->AddSelectFieldToObj(field->Table(), field->GetTableAlias(), field->FieldName(),
                                field->GetID(), field->StartDate(), field->EndDate(), true);
  ++selected_;
}

void TSqlJsonToObj::ReadGroupAndSort(const core::Json& AObject) {
  // Group and sort entries share one budget, and each is counted before it is resolved.
  auto countEntry = [this] {
    CountUpToLimit(sortEntries_, 1, limits_.maxSortEntries, "The query has more than ",
            " sort and group entries");
  };
  auto group = AObject.find("group");
  if (group != AObject.end() && group->is_array()) {
    for (const core::Json& entry : *group) {
      countEntry();
      std::unique_ptr<TMetadataField> field = ResolveReference(entry);
      FBuilder->AddGroupField(field->Table(), field->GetTableAlias(), field->FieldName(),
                              field->GetID());
    }
  }
  auto sort = AObject.find("sort");
  if (sort != AObject.end() && sort->is_array()) {
    for (const core::Json& entry : *sort) {
      countEntry();
      std::unique_ptr<TMetadataField> field = ResolveReference(entry);
      // Only the exact text "desc" sorts in descending order; no order or any other text means
      // ascending.
      FBuilder->AddSortField(field->Table(), field->GetTableAlias(), field->FieldName(),
                             field->GetID(), Text(entry, "order") != "desc");
    }
  }
}

// Finds the field that a sort, group or filter entry means. An id takes precedence over table and
// field, first in its marked form and then as it stands. Without an id, the table must occur
// exactly once in the query, since the name alone could not tell two occurrences apart.
std::unique_ptr<TMetadataField> TSqlJsonToObj::ResolveReference(const core::Json& AReference) {
  const std::string id = Text(AReference, "id");
  if (!id.empty()) {
    TMetadataField* found = FMetadata->FindFieldByID(kJsonId + id);
    if (found == nullptr) found = FMetadata->FindFieldByID(id);
    if (found == nullptr) throw InvalidSQLQueryAliasException(id);
    // The caller gets a copy of its own, so the metadata keeps the registered field.
    return std::make_unique<TMetadataField>(*found);
  }
  const std::string table = Text(AReference, "table");
  if (table.empty()) {
    throw InvalidSQLQueryTableNotSpecified("No table specified for filter: " +
                                           entity::WriteJsonText(AReference));
  }
  const std::string field = Text(AReference, "field");
  if (field.empty()) {
    throw InvalidSQLQueryFieldNotSpecified("No field specified for filter: " +
                                           entity::WriteJsonText(AReference));
  }
  const std::vector<TMetadataTable*> tables = FMetadata->FindTablesByName(table);
  if (tables.empty()) {
    throw InvalidSQLQueryTableNotFoundInQueryException("Table: " + table +
                                                       " has not been added to query");
  }
  if (tables.size() > 1) {
    throw InvalidSQLQueryAmbiguousTableReferException(
        "Refering to table: " + table +
        " from filter/sort/group which has been added to selection more than once. Specifying "
        "field id needed");
  }
  // This field need not be selected, so it is built from the names given, and only the table's
  // alias comes from the query.
  return std::make_unique<TMetadataField>(table, tables[0]->GetAlias(), field, field, field);
}

void TSqlJsonToObj::BuildCondition(const core::Json& ACondition) { ReadCondition(ACondition, 0); }

// Translates one node into builder calls, recursing for negations and groups. The begin and end
// calls must stay paired around the recursion, because the builder learns the nesting from their
// order alone.
void TSqlJsonToObj::ReadCondition(const core::Json& ACondition, int32_t ADepth) {
  if (!ACondition.is_object()) throw InvalidSQLQueryWrongFormat("A filter node is not a JSON object");
  if (ADepth >= limits_.maxNestingDepth) {
    throw InvalidSQLQueryLimitException("The query's filter nests deeper than " +
                                        std::to_string(limits_.maxNestingDepth) + " levels");
  }
  // Counted before the builder is called, so a node beyond the limit leaves no trace there.
  CountFilterTerms(filterTerms_, 1, limits_);
  if (Has(ACondition, "not")) {
    FBuilder->BeginNotCondition();
    ReadCondition(ACondition["not"], ADepth + 1);
    FBuilder->EndNotCondition();
    return;
  }
  const char* group = Has(ACondition, "or") ? "or" : Has(ACondition, "and") ? "and" : nullptr;
  if (group != nullptr) {
    const core::Json& items = ACondition[group];
    if (!items.is_array()) {
      throw InvalidSQLQueryWrongFormat(std::string("The filter's \"") + group +
                                       "\" is not a JSON array");
    }
    FBuilder->BeginConditionGroup(group);
    for (const core::Json& item : items) ReadCondition(item, ADepth + 1);
    FBuilder->EndConditionGroup(group);
    return;
  }
  std::unique_ptr<TMetadataField> field = ResolveReference(ACondition);
  const std::string op = Text(ACondition, "operator");
  RMacroInfoArray macros;
  if (auto it = ACondition.find("macros"); it != ACondition.end()) {
    // The size is checked before the macros are read; anything other than an array reads as no
    // macros.
    if (it->is_array()) CheckMacroCount(it->size(), limits_);
    macros = ReadMacros(*it);
  }
  auto value = ACondition.find("value");
  if (value != ACondition.end() && value->is_array()) {
    // The count runs over the whole query, so several lists of moderate size can reach the limit
    // together.
    CountInValues(inValues_, value->size(), limits_);
    std::vector<std::string> values;
    for (const core::Json& v : *value) values.push_back(JsonValueText(v));
    FBuilder->AddSingleCondition(field->Table(), field->GetTableAlias(), field->FieldName(),
                                 field->GetID(), op, values, macros);
  } else {
    // A condition without "value" passes an empty text, which suits operators such as "blank" that
    // compare with nothing.
    FBuilder->AddSingleCondition(field->Table(), field->GetTableAlias(), field->FieldName(),
                                 field->GetID(), op,
                                 value == ACondition.end() ? std::string() : JsonValueText(*value),
                                 macros);
  }
}

}  // namespace kov::structsql
