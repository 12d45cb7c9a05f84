// TNeed: loading a need's NED record, transitions and links, for one need
// or for a whole list of needs with one query per kind, and the SQL of one
// kind for one need.

#include "database/session.h"
#include "entity/entity_log.h"
#include "entity/list/entity_list.h"
#include "entity/need/need.h"
#include "entity/need/need_table.h"
#include "entity/registry/entity_factories.h"
#include "entity/store/own_transaction.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::entity {

namespace {

// The kinds of dependent sets, in the order their queries are made.
constexpr const char* kNedKind = "NED";
// These strings serve both as the names the prepared queries are filed under and as the kinds
// setSqlForDerivedEntity accepts, so callers that pass a kind depend on their spelling.
constexpr const char* kTransitionsKind = "Transitions";
constexpr const char* kTargetLinksKind = "TargetLinks";
constexpr const char* kLinksKind = "Links";

// Where the dependents sit in the dependent list.
constexpr int32_t kTransitionsPlace = 0;
// Incoming links have no place here: they are held in F_TargetLinks only, which keeps them out of
// whatever walks the dependent list.
constexpr int32_t kLinksPlace = 1;
constexpr int32_t kNedPlace = 2;

// A select of the needs' id first (the needs' table under its own name),
// then the dependent's id and table code, sorted by the needs' id.
void StartOwnerSelect(sql::Tq3SQL& select, const std::string& table, const std::string& kindTable,
                      const std::string& kindId) {
  // One select object is reused for all four queries, so each must start empty or it would inherit
  // the tables and fields of the one before.
  select.Clear();
  select.AddSQLTable(table, table);
  select.AddSQLField(table, table + "_ID");
  select.AddSQLTable(kindTable);
  select.AddSQLField(kindTable, kindId);
  select.AddSQLField("", "'" + kindTable + "'", "const");
  select.AddSQLSortField(table, table + "_ID");
}

}  // namespace

// Builds one query per kind for every need the condition selects. For a table T, the shared join
// reads NED_TBL=_PRM('T',s) AND NED_TBL_ID=T_ID, which ties each NED row to its need; transitions
// and links then join through NED_ID, since they refer to the NED record and not to the need's own
// id.
TDependentQueries TNeed::prepareDependentEntitiesQueries(const std::string& condition,
                                                         const std::string& table) {
  const std::string idField = table + "_ID";
  const std::string nedCond = "NED_TBL=_PRM('" + table + "',s) AND NED_TBL_ID=" + idField;
  // The caller's condition is bracketed so that an OR in it cannot escape
  // the join of the dependents to their need; an empty one selects all.
  const bool none = condition.find_first_not_of(" \t\r\n") == std::string::npos;
  // Every condition below ends in "AND" plus this text, so a blank condition needs a true term;
  // empty brackets would not be valid SQL.
  const std::string callers = none ? std::string("1=1") : "(" + condition + ")";
  database::TQ3Database& session = ThreadSession();
  std::unique_ptr<sql::Tq3SQL> select = session.GetSQLObject();
  TDependentQueries queries;

  StartOwnerSelect(*select, table, "NED", "NED_ID");
  select->SetCondition(nedCond + " AND " + callers);
  queries.Add(kNedKind, session, *select);

  StartOwnerSelect(*select, table, "TRN", "TRN_ID");
  select->AddSQLField("TRN", "TRN_ORDER");
  select->AddSQLTable("NED");
  select->AddSQLField("NED", "NED_ID");
  // Added after the owner's id, so rows stay grouped by need and are ordered by TRN_ORDER within
  // each need.
  select->AddSQLSortField("TRN", "TRN_ORDER");
  select->SetCondition(nedCond + " AND TRN_TBL_ID=NED_ID AND TRN_TBL=_PRM('NED',s) AND " + callers);
  queries.Add(kTransitionsKind, session, *select);

  // Both link kinds use the same query except for the end that must match. A link from NED 3 to
  // NED 8 appears among the Links of the need with NED 3 and among the TargetLinks of the need
  // with NED 8.
  for (const auto& [kind, end] : {std::pair{kTargetLinksKind, "NLK_TARGET_NED_ID"},
                                  std::pair{kLinksKind, "NLK_SOURCE_NED_ID"}}) {
    StartOwnerSelect(*select, table, "NLK", "NLK_ID");
    select->AddSQLTable("NED");
    select->AddSQLField("NED", "NED_ID");
    select->SetCondition(nedCond + " AND " + end + "=NED_ID AND " + callers);
    queries.Add(kind, session, *select);
  }
  return queries;
}

// Handles whichever kinds the queries contain and returns how many of them differ from what was
// held, not how many rows were read. A need that had nothing and finds no NED row counts 1 for the
// record created in its place.
int32_t TNeed::populateDependentEntities(TDependentQueries& queries) {
  int32_t changes = 0;
  for (int32_t q = 0; q < queries.Count(); ++q) {
    const std::string& kind = queries.Name(q);
    core::TDataSet& rows = queries.Query(q).DS();
    // The rows may belong to many needs, sorted by need id. With ids 41, 42, 42, 43 and this need
    // being 42, reading has to begin at the second row.
    PositionOnOwner(rows, getId());
    std::shared_ptr<IKovaniEntityCollection> found = TEntityList::getDependentEntities(getId(), rows);
    if (kind == kNedKind) {
      std::shared_ptr<IKovaniTableEntity> record;
      if (found->getCount() > 0) {
        if (found->getCount() > 1)
          EntityLogWarning("The NED table has multiple entries for this need: " + FEntityTable +
                           " with id " + std::to_string(getId()));
        // With several NED rows the first one read is kept and the others are only reported by the
        // warning.
        record = std::dynamic_pointer_cast<IKovaniTableEntity>(found->getItem(0));
        if (!nullEquals(record, F_NEDRecord)) ++changes;
      } else {
        EntityLogTrace("This need has no record in the NED table associated. Creating one");
        // The new record already names this need as its owner, so a loaded need has a NED record
        // even when the table has no row for it.
        record = TNeedTable::GetNewNeedTable(FEntityTable, getId());
        ++changes;
      }
      F_NEDRecord = record;
      // The dependent list must hold the same object as F_NEDRecord; otherwise storing would work
      // on the old record.
      FDependentEntities->replaceEntity(kNedPlace, F_NEDRecord);
      continue;
    }
    std::shared_ptr<IKovaniEntityCollection>& held =
        kind == kTransitionsKind ? F_Transitions : kind == kLinksKind ? F_Links : F_TargetLinks;
    // Compared before the swap, since afterwards the old set is gone. The fresh set replaces the
    // held one even when equal, and only the count tells the two cases apart.
    if (!found->Equals(held)) ++changes;
    held = found;
    if (kind == kTransitionsKind) FDependentEntities->replaceEntity(kTransitionsPlace, held);
    if (kind == kLinksKind) FDependentEntities->replaceEntity(kLinksPlace, held);
  }
  return changes;
}

// The NED query finds its row by the need's table and id, while the other kinds search by the NED
// id, so the NED record must be loaded before they can match stored rows. With NED id 12, Links
// becomes NLK_SOURCE_NED_ID=_PRM(12,i). An unknown kind raises after the statement has already
// been cleared.
void TNeed::setSqlForDerivedEntity(sql::Tq3SQL& sql, const std::string& dependentEntityType) {
  sql.Clear();
  const std::string nedId = std::to_string(getNEDId());
  auto start = [&sql](const std::string& kindTable, const std::string& kindId) {
    sql.AddSQLTable(kindTable);
    sql.AddSQLField(kindTable, kindId);
    sql.AddSQLField("", "'" + kindTable + "'", "const");
  };
  if (dependentEntityType == kNedKind) {
    start("NED", "NED_ID");
    sql.SetCondition("NED_TBL=_PRM('" + FEntityTable + "',s) AND NED_TBL_ID=_PRM(" +
                     std::to_string(getId()) + ",i)");
  } else if (dependentEntityType == kTransitionsKind) {
    start("TRN", "TRN_ID");
    sql.AddSQLField("TRN", "TRN_ORDER");
    sql.SetCondition("TRN_TBL_ID=_PRM(" + nedId + ",i) AND TRN_TBL=_PRM('NED',s) ");
    sql.AddSQLSortField("TRN", "TRN_ORDER");
  } else if (dependentEntityType == kTargetLinksKind) {
    start("NLK", "NLK_ID");
    sql.SetCondition("NLK_TARGET_NED_ID=_PRM(" + nedId + ",i)");
  } else if (dependentEntityType == kLinksKind) {
    start("NLK", "NLK_ID");
    sql.SetCondition("NLK_SOURCE_NED_ID=_PRM(" + nedId + ",i)");
  } else {
    EntityLogDebug("TNeed.setSqlForDerivedEntity: Type of derived entity: " + dependentEntityType +
                   " not recognized");
    throw EEntityNotFound("Type of derived entity: " + dependentEntityType +
                          " not recognized for need");
  }
}

}  // namespace kov::entity
