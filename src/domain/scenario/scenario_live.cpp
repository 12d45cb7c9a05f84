// TScenario: making a scenario live and rolling it back, both written
// straight through insert and delete queries in one transaction, then the
// in-memory scenario brought in line without reloading it.

#include <set>
#include <string>
#include <vector>

#include "core/log/core_log.h"
#include "core/text/string_utils.h"
#include "database/session.h"
#include "domain/booking/booking.h"
#include "domain/module/row_version.h"
#include "domain/scenario/scenario.h"
#include "domain/scenario/scenario_rows.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/need/link_type.h"
#include "entity/need/need_link.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

using scenario_rows::kNotABooking;
using scenario_rows::AppendTRNRecord;
using scenario_rows::InStep;
using scenario_rows::MarkClean;
using scenario_rows::OpenTableQuery;
using scenario_rows::TableEntity;

namespace {

// The rows a roll-back deletes, in their order; "%SCN_ID%" stands for the
// scenario's id.
constexpr const char* kRollBackTrn =
    "TRN_ID in (select TRN_ID from TRN, NED where TRN_TBL = 'NED' and TRN_TBL_ID = NED_ID and NED_ID in ( select NLK_TARGET_NED_ID from SCN, NLK, NED, GRE, GRN where ned_tbl='BKG' and ned_id=gre_ned_id and gre_grn_id=grn_id and grn_tbl='SCN' and grn_tbl_id=scn_id and NLK_SOURCE_NED_ID=ned_id and scn_id = _PRM(%SCN_ID%, i) )) ";
constexpr const char* kRollBackNed =
    "NED_TBL = 'BKG' and NED_ID in (select NLK_TARGET_NED_ID from SCN, NLK, NED, GRE, GRN where ned_tbl='BKG' and ned_id=gre_ned_id and gre_grn_id=grn_id and grn_tbl='SCN' and grn_tbl_id=scn_id and NLK_SOURCE_NED_ID=ned_id and scn_id = _PRM(%SCN_ID%, i) )";
constexpr const char* kRollBackBkg =
    "bkg_id in (select BKG_ID from BKG, NED where NED_TBL = 'BKG' and BKG_ID = NED_TBL_ID and NED_ID in ( select NLK_TARGET_NED_ID from SCN, NLK, NED, GRE, GRN where ned_tbl='BKG' and ned_id=gre_ned_id and gre_grn_id=grn_id and grn_tbl='SCN' and grn_tbl_id=scn_id and NLK_SOURCE_NED_ID=ned_id and scn_id = _PRM(%SCN_ID%, i) )) ";

// The conditions above start from every link leaving a scenario booking,
// so a booking held by two scenarios would take the other scenario's live
// copy with it, and links of other types their targets. Each is narrowed
// to the need rows of this scenario's live copies (scenario_rows::
// kLiveTargets; a booking is live through one scenario at a time, which
// making live and rolling back check first).

struct TRollBackSet {
  const char* table;
  std::string condition;
};

// The live copies' transitions, need rows and bookings, then what else
// points at their need rows: every link to or from them, the scenario-type
// links among them (in place of a selection of the links leaving the
// scenario bookings, which would take links of other types to anything and
// keep the links to or from the copies), and their entries in any group.
std::vector<TRollBackSet> RollBackSets() {
  const std::string targets = scenario_rows::kLiveTargets;
  const auto narrowed = [](const char* text, const std::string& narrowing) {
    return "(" + std::string(text) + ") and " + narrowing;
  };
  return {{"TRN", narrowed(kRollBackTrn, "TRN_TBL_ID in (" + targets + ")")},
          {"NED", narrowed(kRollBackNed, "NED_ID in (" + targets + ")")},
          {"BKG", narrowed(kRollBackBkg, "bkg_id in (select NED_TBL_ID from NED where NED_TBL = "
                                         "'BKG' and NED_ID in (" + targets + "))")},
          {"NLK",
           "(NLK_SOURCE_NED_ID in (" + targets + ") or NLK_TARGET_NED_ID in (" + targets + "))"},
          {"GRE", "GRE_NED_ID in (" + targets + ")"}};
}

std::shared_ptr<TBooking> BookingOrWarn(const IKovaniEntityRef& need) {
  std::shared_ptr<TBooking> booking = TBooking::getBooking(need);
  if (!booking) entity::EntityLogWarning(kNotABooking);
  return booking;
}

}  // namespace

// ---------------------------------------------------------------- making live

int32_t TScenario::WriteLiveRows(database::TQ3Database& session,
                                 entity::TDependentQueries& queries) {
  schema::TQ3DataSet& trn = PrepareTRNQuery(queries, session);
  int32_t count = 0;
  InStep("PostLivedBookings", [&] {
    schema::TQ3DataSet& bkg = OpenTableQuery(queries, session, "BKG", "1=0");
    if (F_Needs->getCount() == 0)
      throw entity::EEntityError("Unable to find scenario bookings to live");
    bkg.BatchEdit();
    for (int32_t i = 0; i < F_Needs->getCount(); ++i) {
      std::shared_ptr<TBooking> booking = BookingOrWarn(F_Needs->getItem(i));
      if (!booking) continue;
      bkg.Append();
      booking->populateDataset(bkg);
      booking->populatePropertyAttributes(bkg);
      bkg.FieldByName("BKG_ID").SetAsInteger(-1);
      bkg.FieldByName("BKG_STATUS").SetAsString("P");
      bkg.FieldByName("BKG_GHOST").SetAsString("C");
      bkg.Post();
      ++count;
    }
    bkg.BatchPost();
  });
  schema::TQ3DataSet& bkg = scenario_rows::Rows(queries, "BKG");
  InStep("PostLivedBookingsNeds", [&] {
    schema::TQ3DataSet& ned = OpenTableQuery(queries, session, "NED", "1=0");
    ned.BatchEdit();
    for (bkg.First(); !bkg.Eof(); bkg.Next()) {
      ned.Append();
      ned.FieldByName("NED_TBL").SetAsString("BKG");
      ned.FieldByName("NED_TBL_ID").SetAsInteger(bkg.FieldByName("BKG_ID").AsInteger());
      ned.Post();
    }
    ned.BatchPost();
  });
  schema::TQ3DataSet& ned = scenario_rows::Rows(queries, "NED");
  InStep("PostLivedBookingsTrns", [&] {
    for (ned.First(); !ned.Eof(); ned.Next()) {
      AppendTRNRecord(trn, session, "NED", ned.FieldByName("NED_ID").AsInteger(),
                      entity::ES_CreatedLiveBooking, "Live Booking created from scenario", 1);
    }
  });
  InStep("PostScenarioBookingsLinks", [&] {
    schema::TQ3DataSet& nlk = OpenTableQuery(queries, session, "NLK", "1=0");
    nlk.BatchEdit();
    ned.First();
    for (int32_t i = 0; i < F_Needs->getCount(); ++i) {
      std::shared_ptr<TBooking> booking = BookingOrWarn(F_Needs->getItem(i));
      if (!booking) continue;
      if (ned.Eof()) {
        const std::string text =
            "The new bookings NED dataset do not have enought data for posting scenario links";
        entity::EntityLogError("PostScenarioBookingsLinks: " + text);
        throw entity::EEntityError(text);
      }
      nlk.Append();
      nlk.FieldByName("NLK_SOURCE_NED_ID").SetAsInteger(booking->getNEDId());
      nlk.FieldByName("NLK_TARGET_NED_ID").SetAsInteger(ned.FieldByName("NED_ID").AsInteger());
      nlk.FieldByName("NLK_LTY_ID").SetAsInteger(entity::LT_LivedFromScenario);
      nlk.FieldByName("NLK_NOTE").SetAsString("Scenario booking generates live booking");
      nlk.FieldByName("NLK_AUTHOR_RES_ID").SetAsInteger(session.GetResID());
      nlk.FieldByName("NLK_CREATE_DATE").SetAsDateTime(core::LocalNow());
      nlk.Post();
      ned.Next();
    }
    nlk.BatchPost();
  });
  AppendHistoryRows(trn, session, entity::ES_LivedScenarioBooking, "Generated a live booking",
                    entity::ES_LivedScenario, "The scenario has been lived");
  trn.BatchPost();
  return count;
}

void TScenario::TakeLiveRows(database::TQ3Database& session, entity::TDependentQueries& queries,
                             int32_t bookingCount) {
  schema::TQ3DataSet* lty = nullptr;
  InStep("QueryAllLTYEntries", [&] { lty = &OpenTableQuery(queries, session, "LTY", ""); });
  schema::TQ3DataSet& nlk = scenario_rows::Rows(queries, "NLK");
  nlk.First();
  for (int32_t i = 0; i < F_Needs->getCount(); ++i) {
    std::shared_ptr<TBooking> booking = BookingOrWarn(F_Needs->getItem(i));
    if (!booking) continue;
    if (nlk.Eof()) {
      entity::EntityLogError("UpdateScenarioBookingsLinkStructure: Reached eof of nlk query");
      throw entity::EEntityError("Reached eof of nlk query");
    }
    auto link = entity::TNeedLink::getNeedLink(entity::TNeedLink::getNewNeedLink());
    link->populateFromDataset(&nlk);
    for (lty->First(); !lty->Eof(); lty->Next()) {
      if (lty->FieldByName("LTY_ID").AsInteger() != link->LinkTypeId()) continue;
      std::shared_ptr<IKovaniTableEntity> type = entity::TKOLinkType::getNewLinkType();
      entity::TTableEntity& typeObject = TableEntity(type);
      typeObject.populateFromDataset(lty);
      MarkClean(typeObject);
      link->setLinkTypeEntity(type);
      break;
    }
    MarkClean(*link);
    booking->Links()->addEntity(link);
    nlk.Next();
  }
  schema::TQ3DataSet& trn = scenario_rows::Rows(queries, "TRN");
  trn.First();
  for (int32_t i = 0; i < bookingCount; ++i) {
    if (trn.Eof()) {
      entity::EntityLogError("UpdateScenarioBookingsTrns: The index is less than the booking counter");
      throw entity::EEntityError("The index is less than the booking counter");
    }
    trn.Next();
  }
  UpdateBookingsTrns(trn);
  UpdateScenarioTrns(trn);
}

void TScenario::liveScenario(bool startTransaction) {
  std::shared_ptr<core::ICleaner> reason = PushReason("LiveScenario", "");
  if (getCurrentStatusId() != entity::ES_ActiveScenario)
    RefuseFromStatus("Trying to live a scenario from status: ");
  if (F_Needs->getCount() == 0)
    entity::EntityLogDebug("There are no bookings to be lived in this scenario");
  database::TQ3Database& session = RequireSession();
  const TStepVersions versions = ReadStepVersions(session);
  CheckStoredStatus(session);
  CheckLiveable(session);
  if (getGrnId() > 0)
    RequireBookingsVisible(session, EntryNeeds(), "The scenario cannot be made live");
  CheckNoBookingAddedSinceLoaded(session);
  entity::TDependentQueries queries;
  int32_t bookingCount = 0;
  // The failure texts name a team once the scenario is known to be a team
  // request's; RunStep reads them only when the step fails.
  std::string lead = "Error reported while living the scenario booking: ";
  std::string unknown = "Unknown error while living scenario booking";
  RunStep(session, startTransaction, lead, unknown, [&] {
    entity::TDependentQueries team;
    if (!OpenTableQuery(team, session, "TMR", "TMR_SCN_ID = " + std::to_string(getId())).Eof()) {
      lead = "Error reported while living the team: ";
      unknown = "Unknown error while living team";
    }
    ClaimOwnRow(session, versions);
    bookingCount = WriteLiveRows(session, queries);
  }, [&] { TakeLiveRows(session, queries, bookingCount); });
}

// ---------------------------------------------------------------- rolling back

std::set<int32_t> TScenario::DeleteLiveRows(database::TQ3Database& session) {
  const std::string id = std::to_string(getId());
  entity::TDependentQueries queries;
  // Every set is selected before the first row goes: a session that
  // applies deletions at once would otherwise hide the later sets' rows.
  std::vector<schema::TQ3DataSet*> rows;
  for (const TRollBackSet& set : RollBackSets())
    InStep("DeleteRecordsFromTable", [&] {
      rows.push_back(&OpenTableQuery(
          queries, session, set.table,
          core::StrIgnoreStringReplace(set.condition, "%SCN_ID%", id, core::rfReplaceAll)));
    });
  std::set<int32_t> liveNeeds;
  schema::TQ3DataSet& needs = scenario_rows::Rows(queries, "NED");
  for (needs.First(); !needs.Eof(); needs.Next())
    liveNeeds.insert(needs.FieldByName("NED_ID").AsInteger());
  for (schema::TQ3DataSet* set : rows)
    InStep("DeleteRecordsFromTable", [&] {
      set->First();
      while (!set->Eof()) set->Delete();
    });
  return liveNeeds;
}

void TScenario::rollBackScenario(bool startTransaction) {
  std::shared_ptr<core::ICleaner> reason = PushReason("RollbackScenario", "");
  if (!entity::IsLivedScenario(getCurrentStatusId()))
    RefuseFromStatus("Trying to roll back a scenario which isn't live from status: ");
  database::TQ3Database& session = RequireSession();
  if (getId() < 1) throw entity::EOperationNotPermitted("A scenario never stored cannot be rolled back");
  const TStepVersions versions = ReadStepVersions(session);
  CheckStoredStatus(session);
  CheckRollBackOwnsItsLiveRows(session);
  // The scenario's bookings get their history rows, its live copies go.
  for (const TNamedNeeds& needs :
       {EntryNeeds(),
        TNamedNeeds{"NLK", "NLK_TARGET_NED_ID",
                    core::StrIgnoreStringReplace(scenario_rows::kLiveTargetLinks, "%SCN_ID%",
                                                 std::to_string(getId()), core::rfReplaceAll)}})
    RequireBookingsVisible(session, needs, "The scenario cannot be rolled back");
  entity::TDependentQueries queries;
  schema::TQ3DataSet* trn = nullptr;
  std::set<int32_t> liveNeeds;
  RunStep(session, startTransaction, "Error reported while rollbacking scenario booking: ",
          "Uknown error while rollbacking scenario booking", [&] {
            ClaimOwnRow(session, versions);
            liveNeeds = DeleteLiveRows(session);
            trn = &WriteHistory(queries, session, entity::ES_RolleBackScenarioBooking,
                                "Rolled back a live booking", entity::ES_ActiveScenario,
                                "The scenario has been rolled back");
          }, [&] {
            // The links to or from the live copies are gone; others stay.
            for (int32_t i = 0; i < F_Needs->getCount(); ++i) {
              std::shared_ptr<TBooking> booking = TBooking::getBooking(F_Needs->getItem(i));
              if (!booking) continue;
              std::shared_ptr<IKovaniEntityCollection> links = booking->Links();
              for (int32_t l = links->getCount() - 1; l >= 0; --l) {
                auto link = entity::TNeedLink::getNeedLink(links->getItem(l));
                if (link && (liveNeeds.count(link->TargetNedId()) || liveNeeds.count(link->SourceNedId())))
                  links->popEntity(l, false);
              }
            }
            TakeHistory(*trn);
          });
}

}  // namespace kov::domain
