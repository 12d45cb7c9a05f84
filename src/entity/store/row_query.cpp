/*
 * Builds a select over one table's fields under the given condition, and hands out its dataset
 * once opened.
 */
#include "entity/store/row_query.h"

#include "database/session.h"
#include "entity/contract/entity_errors.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/sql_object.h"

namespace kov::entity {

// release_ is declared after query_, so it is built from a query already fetched and destroyed
// while query_ still exists; keep that order.
TRowQuery::TRowQuery(database::TQ3Database& session, const std::string& table,
                     const std::string& condition)
    : query_(session.GetQuery()), release_(query_) {
  std::unique_ptr<sql::Tq3SQL> select = session.GetSQLObject();
  select->Clear();
  select->AddSQLTableandAllFields(table, "", false, "", false, "", "");
  select->SetCondition(condition);
  query_->GenerateSQLFromSqlObject(*select);
}

schema::TQ3DataSet& TRowQuery::Open() {
  query_->Open();
  auto* ds = dynamic_cast<schema::TQ3DataSet*>(&query_->DS());
  if (ds == nullptr) throw ERepositoryError("The row query gives no editable dataset");
  return *ds;
}

void TRowQuery::Close() { query_->Close(); }

}  // namespace kov::entity
