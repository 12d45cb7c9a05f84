// History joins: two tables linked through a history table whose rows are
// valid for a period, picked at the end date of the SQL object.

#include "sql/database.h"
#include "sql/generator/generator.h"

namespace kov::sql {

// Each history join becomes two left outer joins, Table1 to the history table and on to Table2, so
// a Table1 row without history stays in the result. The joins carry aliases, but the ID columns
// are built from table names, hence the search: alias R of table RES gives the column RES_ID.
void TQ3DBSQL::AddHistoryJoinsToSQL() {
  for (uint16_t h = 0; h < HistoryJoinCount(); ++h) {
    const TSQLHistoryJoin hj = GetHistoryJoin(h);
    std::string first, second;
    bool haveFirst = false, haveSecond = false;
    for (uint16_t i = 0; i < TableCount() && !(haveFirst && haveSecond); ++i) {
      const TSQLTable t = GetTable(i);
      if (!haveFirst && t.Alias == hj.Table1) {
        first = t.Name;
        haveFirst = true;
      }
      if (!haveSecond && t.Alias == hj.Table2) {
        second = t.Name;
        haveSecond = true;
      }
    }
    AddSQLJoin(hj.Table1, first + "_ID", hj.HistoryTableAlias,
               hj.HistoryTableName + "_" + hj.Field1, sjLeftOuter);
    AddSQLJoin(hj.HistoryTableAlias, hj.HistoryTableName + "_" + hj.Field2, hj.Table2,
               second + "_ID", sjLeftOuter);
  }
}

void TQ3DBSQL::AddWhereHistoryJoinSQL(std::string& ResultSQL, bool& WhereDone) {
  if (!fDB) return;
  // Stores the end date in the next free slot and answers its number, so the number in ":fnpDate"
  // matches the index in fFnParamDates.
  auto reserveEnd = [this] {
    const int32_t n = NextFnParam;
    fFnParamDates.resize(n + 1);
    fFnParamDates[n] = EndDate();
    ++NextFnParam;
    return std::to_string(n);
  };
  for (uint16_t h = 0; h < HistoryJoinCount(); ++h) {
    const TSQLHistoryJoin hj = GetHistoryJoin(h);
    const std::string column = hj.HistoryTableAlias + "." + hj.HistoryTableName;
    // The start test is strict and the end test inclusive. The Null alternatives admit open
    // periods and also keep the rows for which the outer join found no history.
    if (fDB->FieldExists(hj.HistoryTableName, hj.HistoryTableName + "_START")) {
      ResultSQL += WhereDone ? " and " : " where ";
      WhereDone = true;
      ResultSQL +=
          " (" + column + "_START < :fnpDate" + reserveEnd() + " or " + column + "_START is Null)";
    }
    if (fDB->FieldExists(hj.HistoryTableName, hj.HistoryTableName + "_END")) {
      ResultSQL += WhereDone ? " and " : " where ";
      WhereDone = true;
      ResultSQL +=
          " (" + column + "_END >= :fnpDate" + reserveEnd() + " or " + column + "_END is Null)";
    }
  }
}

}  // namespace kov::sql
