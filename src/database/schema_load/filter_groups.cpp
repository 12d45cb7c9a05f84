/*
 * Joins FTG to FTT in one query sorted by group description and folds the flat rows back into
 * groups. Each row links both ways: the group's list takes the table's name, and the table takes
 * the group's index in Groups. Reordering Groups afterwards would therefore leave the tables with
 * wrong numbers.
 */
#include "database/schema_load/filter_groups.h"

#include <memory>

#include "core/db/dataset.h"
#include "core/variant/variant.h"
#include "database/session.h"
#include "platform/exception.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::database {

bool ReadFilterGroups(TQ3Database& Session, schema::TTableStructure* Structure,
                      core::TStringList& Groups) {
  if (!Structure || !Structure->GetTableInfo("FTG") || !Structure->GetTableInfo("FTT")) return true;
  std::unique_ptr<sql::Tq3Query> query = Session.GetQuery();
  const sql::TQueryReturn release{query};
  try {
    std::unique_ptr<sql::Tq3SQL> sqlObject = Session.GetSQLObject();
    sqlObject->SetAction(sql::saSelect);
    sqlObject->AddSQLTable("FTG", "FTG");
    sqlObject->AddSQLTable("FTT", "FTT");
    sqlObject->AddSQLField("FTG", "FTG_DESCR");
    sqlObject->AddSQLField("FTT", "FTT_TBL");
    sqlObject->AddSQLJoin("FTG", "FTG_ID", "FTT", "FTT_FTG_ID", sql::sjInner);
    sqlObject->AddSQLSortField("FTG", "FTG_DESCR");
    query->GenerateSQLFromSqlObject(*sqlObject);
    query->SetUniDirectional(true);
    query->Open();
    core::TDataSet& data = query->DS();
    std::shared_ptr<TFilterGroupTableList> group;
    for (bool first = true; !data.Eof(); data.Next(), first = false) {
      const std::string description = core::VarToStr(data.FieldValue(0));
      // The sort keeps equal descriptions together, so comparing with the last entry is enough:
      // with Groups empty, rows A, A, B open entries 0 and 1. The first row opens a group even if
      // Groups already held entries.
      if (first || description != Groups[Groups.Count() - 1]) {
        group = std::make_shared<TFilterGroupTableList>();
        Groups.AddObject(description, group);
      }
      schema::TTableInfo* table =
          Structure->GetTable(Structure->IndexOf(core::VarToStr(data.FieldValue(1))));
      // A table the structure lacks is passed over, but its group stays, possibly with an empty
      // list.
      if (!table) continue;
      group->AddTAble(table->TableName());
      table->AddFilter(Groups.Count() - 1);
    }
  } catch (const kov::Exception&) {
    // the groups read so far are the answer
    return false;
  }
  return true;
}

}  // namespace kov::database
