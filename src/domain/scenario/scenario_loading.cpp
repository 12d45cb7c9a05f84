// TScenario: loading scenarios with their group in one batch of six
// queries (the scenarios with their group records, their transitions, their
// bookings with need records, the bookings' transitions, and the links from
// and to the bookings), merged by scenario and booking id.

#include "database/session.h"
#include "domain/booking/booking.h"
#include "domain/module/domain_factory.h"
#include "domain/scenario/scenario.h"
#include "domain/scenario/scenario_rows.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/list/entity_list.h"
#include "entity/need/link_type.h"
#include "entity/need/need_link.h"
#include "entity/store/own_transaction.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::domain {

using scenario_rows::MarkClean;
using scenario_rows::Rows;
using scenario_rows::TableEntity;
using scenario_rows::TransitionFromRow;

namespace {

// PrepareLoadQueries files each query under one of these names and FillScenario looks it up again
// by the same name; a name used on one side only makes Rows throw ERepositoryError.
constexpr const char* kScnQry = "AScnQry";
constexpr const char* kTrnQry = "ATrnQry";
constexpr const char* kBkgQry = "ABkgQry";
constexpr const char* kBkgTrnQry = "ABkgTrnQry";
constexpr const char* kBkgNlkSrcQry = "ABkgNlkSrcQry";
constexpr const char* kBkgNlkTgtQry = "ABkgNlkTgtQry";

// The general loader leaves out the scenarios of team requests.
constexpr const char* kNotTeamScenario = "not exists (select 1 from tmr where tmr_scn_id = scn_id) and ";

// The joins from a booking up to its scenario.
constexpr const char* kBookingOfScenario =
    "bkg_id=ned_tbl_id and ned_tbl='BKG' and ned_id=gre_ned_id and gre_grn_id=grn_id and "
    "grn_tbl='SCN' and grn_tbl_id=scn_id ";

// How much of a joined table goes into the result. With None the table is joined for the condition
// alone, and the caller adds by hand the single fields it needs.
enum class TFields { None, All, Readable };

void AddTable(sql::Tq3SQL& select, const std::string& table, TFields fields) {
  switch (fields) {
    case TFields::All:
      select.AddSQLTableandAllFields(table, table, false, "", false, "", "");
      break;
    case TFields::Readable:
      select.AddSQLTableandFields(table, table, false, "", false, "", "");
      break;
    case TFields::None:
      select.AddSQLTable(table, table);
      break;
  }
}

// The sort order is part of the merge: FillScenario only moves its cursors forward, so the queries
// must run by SCN_ID, and those of bookings by BKG_ID next, all ascending.
void AddSorts(sql::Tq3SQL& select, std::initializer_list<std::pair<const char*, const char*>> sorts) {
  for (const auto& [table, field] : sorts) select.AddSQLSortField(table, field, sql::q3oAsc);
}

int32_t IdOf(schema::TQ3DataSet& rows, const char* field) { return rows.FieldByName(field).AsInteger(); }

// Eof is tested first, so no field is read once the rows have run out.
bool OnRowOf(schema::TQ3DataSet& rows, int32_t scnId) {
  return !rows.Eof() && IdOf(rows, "SCN_ID") == scnId;
}

bool OnRowOf(schema::TQ3DataSet& rows, int32_t scnId, int32_t bkgId) {
  return OnRowOf(rows, scnId) && IdOf(rows, "BKG_ID") == bkgId;
}

// A link with its link type, both filled from the row, clean.
std::shared_ptr<IKovaniTableEntity> LinkFromRow(schema::TQ3DataSet& rows) {
  std::shared_ptr<entity::TNeedLink> link = entity::TNeedLink::getNeedLink(getNewEntityFromTable("NLK"));
  link->populateFromDataset(&rows);
  std::shared_ptr<IKovaniTableEntity> type = link->LinkType();
  // A link that brings no type object gets a new one, so the LTY columns of the row always have
  // somewhere to go.
  if (!type) type = entity::TKOLinkType::getNewLinkType();
  entity::TTableEntity& typeObject = TableEntity(type);
  typeObject.populateFromDataset(&rows);
  MarkClean(typeObject);
  link->setLinkTypeEntity(type);
  // Cleaned last, after the type has been set, so that no change flag raised while filling the
  // link survives.
  MarkClean(*link);
  return link;
}

}  // namespace

// Builds the six queries but does not open them; the caller runs OpenAll before FillScenario. All
// six carry the same condition and team filter, because a child row of a scenario missing from the
// first query would hold up its cursor for every scenario after it.
entity::TDependentQueries TScenario::PrepareLoadQueries(const std::string& condition, bool forTeams) {
  // The filter ends in "and ", so it can stand directly before the bracketed condition. For teams,
  // "SCN_ID=_PRM(7,i)" gives "... and (SCN_ID=_PRM(7,i))"; otherwise the not exists test comes in
  // between.
  const std::string x = forTeams ? "" : kNotTeamScenario;
  // The caller's condition is bracketed so that an OR in it cannot escape
  // the joins before it.
  const std::string c = "(" + condition + ")";
  database::TQ3Database& session = entity::ThreadSession();
  std::unique_ptr<sql::Tq3SQL> select = session.GetSQLObject();
  entity::TDependentQueries queries;

  select->Clear();
  AddTable(*select, "SCN", TFields::All);
  AddTable(*select, "GRN", TFields::All);
  // A scenario without a group record matches no row here and is therefore not loaded.
  select->SetCondition("GRN_TBL='SCN' and GRN_TBL_ID=SCN_ID and " + x + c);
  AddSorts(*select, {{"SCN", "SCN_ID"}});
  queries.Add(kScnQry, session, *select);

  select->Clear();
  AddTable(*select, "SCN", TFields::None);
  // SCN_ID is selected although no entity is filled from it here: the merge compares it with the
  // current scenario.
  select->AddSQLField("SCN", "SCN_ID");
  AddTable(*select, "GRN", TFields::None);
  AddTable(*select, "TRN", TFields::Readable);
  // The scenario's own transitions hang on its group record (TRN_TBL='GRN'), not on the SCN row.
  select->SetCondition(
      "TRN_TBL='GRN' and GRN_TBL_ID=SCN_ID AND TRN_TBL_ID=GRN_ID and GRN_TBL='SCN' and " + x + c);
  AddSorts(*select, {{"SCN", "SCN_ID"}, {"TRN", "TRN_ID"}});
  queries.Add(kTrnQry, session, *select);

  // The booking queries: SCN with its id, then the tables of each.
  auto startBookings = [&](TFields bkgFields) {
    select->Clear();
    AddTable(*select, "SCN", TFields::None);
    select->AddSQLField("SCN", "SCN_ID");
    AddTable(*select, "BKG", bkgFields);
    // Without the booking's fields its id must be added by hand, since the merge reads BKG_ID in
    // each booking query.
    if (bkgFields == TFields::None) select->AddSQLField("BKG", "BKG_ID");
  };
  startBookings(TFields::All);
  // The need record comes with all its fields because FillScenario fills it from the same row as
  // the booking.
  AddTable(*select, "NED", TFields::All);
  AddTable(*select, "GRE", TFields::None);
  AddTable(*select, "GRN", TFields::None);
  select->SetCondition(std::string(kBookingOfScenario) + "and " + x + c);
  AddSorts(*select, {{"SCN", "SCN_ID"}, {"BKG", "BKG_ID"}});
  queries.Add(kBkgQry, session, *select);

  startBookings(TFields::None);
  AddTable(*select, "TRN", TFields::All);
  AddTable(*select, "NED", TFields::None);
  AddTable(*select, "GRE", TFields::None);
  AddTable(*select, "GRN", TFields::None);
  // A booking's transitions are stored against its need record, so they are joined by ned_id and
  // not by bkg_id.
  select->SetCondition(std::string(kBookingOfScenario) +
                       " and trn_tbl='NED' and trn_tbl_id=ned_id and " + x + c);
  AddSorts(*select, {{"SCN", "SCN_ID"}, {"BKG", "BKG_ID"}, {"TRN", "TRN_ID"}});
  queries.Add(kBkgTrnQry, session, *select);

  // One query for each end of a link. A link from booking 11 to booking 12 of the same scenario
  // comes up twice, under 11 in the source query and under 12 in the target query, and each
  // booking gets its own link entity.
  for (const auto& [name, end] : {std::pair{kBkgNlkSrcQry, "nlk_source_ned_id=ned_id"},
                                  std::pair{kBkgNlkTgtQry, "nlk_target_ned_id=ned_id"}}) {
    startBookings(TFields::None);
    AddTable(*select, "NLK", TFields::All);
    AddTable(*select, "LTY", TFields::All);
    AddTable(*select, "NED", TFields::None);
    AddTable(*select, "GRE", TFields::None);
    AddTable(*select, "GRN", TFields::None);
    select->SetCondition(std::string(kBookingOfScenario) + " and " + end + " and nlk_lty_id=lty_id and " +
                         x + c);
    AddSorts(*select, {{"SCN", "SCN_ID"}, {"BKG", "BKG_ID"}, {"NLK", "NLK_ID"}});
    queries.Add(name, session, *select);
  }
  return queries;
}

// Expects opened queries with the scenario query standing on this scenario's row, which it reads
// but does not leave. The other five cursors move past this scenario's rows and stop at the next
// one's. With transitions for scenarios 3, 3 and 5, filling 3 takes two rows, filling 4 takes
// none, and filling 5 finds its row waiting. Scenarios must therefore be filled in ascending id
// order.
void TScenario::FillScenario(entity::TDependentQueries& queries) {
  schema::TQ3DataSet& scn = Rows(queries, kScnQry);
  schema::TQ3DataSet& trn = Rows(queries, kTrnQry);
  schema::TQ3DataSet& bkg = Rows(queries, kBkgQry);
  schema::TQ3DataSet& bkgTrn = Rows(queries, kBkgTrnQry);
  schema::TQ3DataSet& src = Rows(queries, kBkgNlkSrcQry);
  schema::TQ3DataSet& tgt = Rows(queries, kBkgNlkTgtQry);
  InUpdate([&] {
    populateFromDataset(&scn);
    populatePropertyAttributesFromDataset(scn);
    entity::TTableEntity& group = TableEntity(F_GRNRecord);
    group.populateFromDataset(&scn);
    group.populatePropertyAttributesFromDataset(scn);
    // Read only after the row has been loaded, because this id is the key for the merge below.
    const int32_t scnId = getId();

    // fillEntity can run on a scenario that already holds data, so the old transitions go first,
    // as do the needs below.
    F_Transitions->clear();
    for (; OnRowOf(trn, scnId); trn.Next()) F_Transitions->addEntity(TransitionFromRow(trn));

    F_Needs->clear();
    for (; OnRowOf(bkg, scnId); bkg.Next()) {
      std::shared_ptr<TBooking> booking = TBooking::getBooking(TBooking::NewInstance());
      booking->populateFromDataset(&bkg);
      booking->populatePropertyAttributesFromDataset(bkg);
      entity::TTableEntity& ned = TableEntity(booking->NEDRecord());
      ned.populateFromDataset(&bkg);
      const int32_t bkgId = booking->getId();
      booking->Transitions()->clear();
      booking->Links()->clear();
      // Both cursors are sorted by scenario and booking. If only booking 12 has transitions, the
      // loop ends at once for 11 and the row stays for 12.
      for (; OnRowOf(bkgTrn, scnId, bkgId); bkgTrn.Next())
        booking->Transitions()->addEntity(TransitionFromRow(bkgTrn));
      // Links leaving the booking are added before those arriving at it, in one common list.
      for (schema::TQ3DataSet* links : {&src, &tgt})
        for (; OnRowOf(*links, scnId, bkgId); links->Next())
          booking->Links()->addEntity(LinkFromRow(*links));
      MarkClean(ned);
      MarkClean(*booking);
      F_Needs->addEntity(booking);
    }
    // The group and the scenario are cleaned once their lists are full, so a fresh load does not
    // count as a change.
    MarkClean(group);
    MarkClean(*this);
  });
}

// Leaves out scenarios of team requests; when nothing matches, the result is an empty collection.
std::shared_ptr<IKovaniEntityCollection> TScenario::getScenarios(const std::string& condition) {
  entity::TDependentQueries queries = PrepareLoadQueries(condition, false);
  queries.OpenAll();
  std::shared_ptr<IKovaniEntityCollection> scenarios = entity::TEntityList::getEmptyCollection();
  // Only this loop advances the scenario cursor, one row for each FillScenario.
  for (schema::TQ3DataSet& scn = Rows(queries, kScnQry); !scn.Eof(); scn.Next()) {
    std::shared_ptr<TScenario> scenario = getScenario(getNewEntityFromTable("SCN"));
    scenario->FillScenario(queries);
    scenarios->addEntity(scenario);
  }
  return scenarios;
}

// Goes through the general loader, so scenarios of team requests stay out here too.
std::shared_ptr<IKovaniEntityCollection> TScenario::getMyVisibleScenarios() {
  return getScenarios("_FN(IsScenarioVisible,SCN,SCN)='Y'");
}

// Reloads this object in place and returns 1 if the stored data differed from what it held, 0 if
// not. Unlike getScenarios it also accepts the scenario of a team request.
int32_t TScenario::fillEntity(int32_t id) {
  // The copy must be taken before loading, as FillScenario overwrites the state it is compared
  // with.
  std::shared_ptr<IKovaniTableEntity> before = cloneTableEntity(true);
  entity::TDependentQueries queries =
      PrepareLoadQueries("SCN_ID=_PRM(" + std::to_string(id) + ",i)", true);
  queries.OpenAll();
  // Checked before FillScenario, so an unknown id throws and leaves the object's contents as they
  // were.
  if (Rows(queries, kScnQry).Eof()) {
    const std::string text =
        "Entity from table " + FEntityTable + " with ID " + std::to_string(id) + " not found";
    entity::EntityLogTrace(text);
    throw entity::EEntityNotFound(text);
  }
  FillScenario(queries);
  return Equals(before) ? 0 : 1;
}

}  // namespace kov::domain
