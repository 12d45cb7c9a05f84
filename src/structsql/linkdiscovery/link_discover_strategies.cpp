/*
 * Works out join fields, link types and link properties for a query table and its parent, and
 * builds the pair of joined tables behind a multi-value field. The base class resolves both tables
 * in the schema and passes them to the strategy's own FindJoinFields, which writes its findings
 * into the metadata table. One strategy compares field names in both directions, the other walks
 * the links declared on the parent's fields. Join field 1 belongs to the parent and join field 2
 * to the joined table throughout.
 */
#include "structsql/linkdiscovery/link_discover_strategies.h"

#include "schema/fields/field_link.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/metadata/metadata_field.h"
#include "structsql/metadata/metadata_table.h"
#include "structsql/utils/schema_names.h"

namespace kov::structsql {

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first because the unsigned subtraction would wrap for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A stored field of exactly that name, or null.
schema::TTableFieldInfo* StoredField(schema::TTableInfo& ATable, const std::string& AName) {
  if (AName.empty()) return nullptr;
  schema::TTableFieldInfo* field = ATable.GetFieldInfo(AName);
  // The name is compared again so that only the exact spelling counts as a match.
  return field != nullptr && field->FieldName() == AName ? field : nullptr;
}

std::string NotFound(const std::string& AField, const std::string& ATable) {
  return "Field " + AField + " for table " + ATable + " not found in DB Schema";
}

}  // namespace

bool NamingConventionPointsAt(schema::TTableInfo& A, std::string& F1, schema::TTableInfo& B,
                              std::string& F2) {
  // The target side can only be B's id field; a different name given for F2 rules this direction
  // out.
  if (!F2.empty() && F2 != B.IDFieldName()) return false;
  std::string f2 = B.IDFieldName();
  const std::string suffix = "_" + B.TableName() + "_ID";
  // Works on copies, so F1 and F2 keep their values when the answer is false.
  std::string f1 = F1;
  if (!f1.empty()) {
    // A field named by the caller needs only the "_ID" ending and need not contain B's name. A's
    // own id is excluded because it identifies A's rows, which leaves such a join to the opposite
    // direction.
    if (f1 == A.IDFieldName() || !EndsWith(f1, "_ID")) return false;
  } else {
    // With A = ORDERS and B = CUSTOMER the suffix is "_CUSTOMER_ID": ORDERS_CUSTOMER_ID is tried
    // first, then the first listed field with that ending, such as BILLTO_CUSTOMER_ID.
    f1 = A.TableName() + suffix;
    if (StoredField(A, f1) == nullptr) {
      f1.clear();
      for (schema::TFieldInfo* field : A.FieldsList().Items()) {
        if (EndsWith(field->FieldName(), suffix)) {
          f1 = field->FieldName();
          break;
        }
      }
    }
  }
  // Also catches the search that found nothing, as an empty name is never a stored field.
  if (StoredField(A, f1) == nullptr || StoredField(B, f2) == nullptr) return false;
  F1 = f1;
  F2 = f2;
  return true;
}

bool TLinkDiscoverStrategyBase::FindJoinFields(TMetadataTable& ATable, bool AValidate) {
  const TMetadataTable* parent = ATable.ParentTable();
  // A table without a parent has nothing to join to, so it is answered before any schema lookup.
  if (parent == nullptr) return false;
  schema::TTableInfo* parentInfo = ExactSchemaTable(*fDB, parent->TableName());
  if (parentInfo == nullptr) throw InvalidSQLQueryTableNotFoundInDBException(parent->TableName());
  schema::TTableInfo* info = ExactSchemaTable(*fDB, ATable.TableName());
  if (info == nullptr) throw InvalidSQLQueryTableNotFoundInDBException(ATable.TableName());
  return FindJoinFields(ATable, *parentInfo, *info, AValidate);
}

bool TNamingConventionLinkDiscoverStrategy::FindJoinFields(TMetadataTable& ATable,
                                                           schema::TTableInfo& P,
                                                           schema::TTableInfo& T,
                                                           bool AValidate) {
  std::string f1 = ATable.JoinField();
  std::string f2 = ATable.JoinField2();
  // The parent holding the table's id is tried first and wins when both directions would fit. A
  // parent ORDERS with ORDERS_CUSTOMER_ID gives table CUSTOMER the link property
  // ORDERS_CUSTOMER_ID_CUSTOMER, unless the query has set one.
  if (NamingConventionPointsAt(P, f1, T, f2)) {
    ATable.SetLinkType(schema::ltManyToOne);
    if (ATable.LinkProperty().empty()) ATable.SetLinkProperty(f1 + "_" + T.TableName());
  } else if (f1 = ATable.JoinField(), f2 = ATable.JoinField2();
             NamingConventionPointsAt(T, f2, P, f1)) {
    // Here the joined table holds the parent's id, so one parent row can have many joined rows.
    ATable.SetLinkType(schema::ltOneToMany);
    if (ATable.LinkProperty().empty()) ATable.SetLinkProperty(f2 + "_" + T.TableName());
  } else {
    if (AValidate) {
      // An empty join field counts as not found too; the parent's field is checked first.
      if (StoredField(P, ATable.JoinField()) == nullptr) {
        throw InvalidSQLQueryFieldNotFoundInDBException(NotFound(ATable.JoinField(), P.TableName()));
      }
      if (StoredField(T, ATable.JoinField2()) == nullptr) {
        throw InvalidSQLQueryFieldNotFoundInDBException(NotFound(ATable.JoinField2(), T.TableName()));
      }
    }
    return false;
  }
  ATable.SetJoinField(f1);
  ATable.SetJoinField2(f2);
  return true;
}

bool TTableLinkDiscoverStrategy::FindJoinFields(TMetadataTable& ATable, schema::TTableInfo& P,
                                                schema::TTableInfo& T, bool AValidate) {
  const std::string f1 = ATable.JoinField();
  const std::string f2 = ATable.JoinField2();
  // Takes the first link of the field that leads to the table and writes it into ATable at once.
  auto matches = [&](schema::TTableFieldInfo& field) {
    for (const auto& link : field.Links()) {
      if (link->LinkTable() != T.TableName()) continue;
      // With f2 empty the link's field is compared with itself, so any link to the table is
      // accepted.
      if ((f2.empty() ? link->LinkField() : f2) != link->LinkField()) continue;
      ATable.SetJoinField(field.FieldName());
      ATable.SetJoinField2(link->LinkField());
      ATable.SetLinkType(link->GetLinkType());
      if (ATable.LinkProperty().empty()) ATable.SetLinkProperty(link->LinkName());
      return true;
    }
    return false;
  };
  if (!f1.empty()) {
    schema::TTableFieldInfo* field = StoredField(P, f1);
    // A parent field the query names must exist, even when AValidate is false.
    if (field == nullptr) throw InvalidSQLQueryFieldNotFoundInDBException(NotFound(f1, P.TableName()));
    if (matches(*field)) return true;
  } else {
    // Without a named field, the first parent field with a fitting link decides; entries that are
    // not table fields are passed over.
    for (schema::TFieldInfo* field : P.FieldsList().Items()) {
      auto* stored = dynamic_cast<schema::TTableFieldInfo*>(field);
      if (stored != nullptr && matches(*stored)) return true;
    }
  }
  if (!AValidate) return false;
  const std::string& p = P.TableName();
  const std::string& t = T.TableName();
  if (!f1.empty() && !f2.empty()) {
    throw InvalidSQLQueryFieldNotFoundInDBException("Field " + f1 + " for table " + p +
                                                    " is not a valid link to table " + t +
                                                    " and field " + f2);
  }
  if (!f1.empty()) {
    throw InvalidSQLQueryFieldNotFoundInDBException(t + " does not have defined link to table " +
                                                    p + " and field " + f1);
  }
  // From here on f1 is empty, so only f2 decides between the two messages.
  if (f2.empty()) {
    throw InvalidSQLQueryFieldNotFoundInDBException(p + " does not have defined link to table " + t);
  }
  throw InvalidSQLQueryFieldNotFoundInDBException(p + " does not have defined link to table " + t +
                                                  " and field " + f2);
}

bool TLinkDiscoverStrategyBase::FindMultivaluePath(
    TMetadataField& AField, const TPath& APath, std::unique_ptr<TMetadataTable>& ALinkTable,
    std::unique_ptr<TMetadataTable>& AMultivalueTable) {
  schema::TTableInfo* table = ExactSchemaTable(*fDB, AField.Table());
  if (table == nullptr) return false;
  schema::TTableFieldInfo* field = StoredField(*table, AField.FieldName());
  // Only history and linked fields have the two-table layout built below; for others the field and
  // both output pointers stay untouched.
  if (field == nullptr || (field->MultiValueType() != schema::mv_History &&
                           field->MultiValueType() != schema::mv_Linked)) {
    return false;
  }
  const std::string& S = table->TableName();
  const std::string L = field->MultiValueLinkTable();
  const std::string V = field->GetMultiValueTable();
  auto link = std::make_unique<TMetadataTable>(L, &APath);
  link->SetLinkProperty(AField.GetAlias());
  link->SetLinkType(schema::ltHistory);
  link->SetMultiValueType(field->MultiValueType());
  // Outer joins on both tables keep a row whose field has no values.
  link->SetJoinType(jtLeftOuter);
  link->SetJoinField(table->IDFieldName());
  // For S = EMP, L = EMPSKILL and V = SKILL, the id of EMP joins EMPSKILL_EMP_ID, and
  // EMPSKILL_SKILL_ID then joins the id of SKILL.
  link->SetJoinField2(L + "_" + S + "_ID");
  link->SetOutputProperty({});
  link->SetLoadFromCache(true);
  const TPath valuePath(&APath, link.get());
  auto value = std::make_unique<TMetadataTable>(V, &valuePath);
  value->SetLinkProperty(AField.GetAlias());
  value->SetLinkType(schema::ltManyToOne);
  value->SetMultiValueType(field->MultiValueType());
  value->SetJoinType(jtLeftOuter);
  // When a table links to itself, both sides would otherwise be named EMPSKILL_EMP_ID, so the
  // value side uses EMPSKILL_LINK_ID.
  value->SetJoinField(S == V ? L + "_LINK_ID" : L + "_" + V + "_ID");
  schema::TTableInfo* valueInfo = ExactSchemaTable(*fDB, V);
  // If the schema lacks the value table, its id name is formed from the table name, as in
  // SKILL_ID.
  value->SetJoinField2(valueInfo == nullptr ? V + "_ID" : valueInfo->IDFieldName());
  value->SetOutputProperty({});
  value->SetLoadFromCache(true);
  // The field gets a plain pointer without ownership. Moving the unique_ptr below does not change
  // the address, but the caller must keep the value table alive while the field refers to it.
  AField.SetMultivalueTable(value.get());
  ALinkTable = std::move(link);
  AMultivalueTable = std::move(value);
  return true;
}

}  // namespace kov::structsql
