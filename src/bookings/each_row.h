#pragma once

// Each row of a table under a condition, read through the session as its
// user may: the reads of the diary cache and the request logic.

#include <string>

#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings {

// Hands each row of the query to each, closing the query on every path.
template <class F>
void EachRowWhere(database::TQ3Database& session, const std::string& table,
                  const std::string& condition, F each) {
  entity::TRowQuery rows(session, table, condition);
  schema::TQ3DataSet& row = rows.Open();
  try {
    for (; !row.Eof(); row.Next()) each(row);
  } catch (...) {
    rows.Close();
    throw;
  }
  rows.Close();
}

}  // namespace kov::bookings
