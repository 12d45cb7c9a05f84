// TScenario: the checks making live and rolling back make before their
// transaction starts, so that a refusal writes nothing.
//
// A link of the scenario type carries no mark of the scenario whose making
// live wrote it; a roll-back tells its own live bookings by the bookings of
// its group. That is sound only while each scenario booking is live through
// one scenario at a time, which these checks keep.

#include <initializer_list>
#include <set>
#include <string>

#include "core/text/string_utils.h"
#include "database/session.h"
#include "domain/booking/booking.h"
#include "domain/module/row_version.h"
#include "domain/scenario/scenario.h"
#include "domain/scenario/scenario_rows.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

namespace {

// Logs the refusal at debug level and raises it.
[[noreturn]] void Refuse(const std::string& text) {
  entity::EntityLogDebug(text);
  throw entity::EOperationNotPermitted(text);
}

}  // namespace

void TScenario::CheckLiveable(database::TQ3Database& session) {
  if (F_Needs->getCount() == 0) return;  // the step's own failure follows
  const std::string grn = std::to_string(getGrnId());
  entity::TDependentQueries queries;
  // The links making live writes start at need rows the roll-back finds
  // through the group's entries: every booking must be stored in the group.
  std::set<int32_t> entered;
  schema::TQ3DataSet& entries =
      scenario_rows::OpenTableQuery(queries, session, "GRE", "GRE_GRN_ID = _PRM(" + grn + ", i)");
  for (entries.First(); !entries.Eof(); entries.Next())
    entered.insert(entries.FieldByName("GRE_NED_ID").AsInteger());
  for (int32_t i = 0; i < F_Needs->getCount(); ++i) {
    std::shared_ptr<TBooking> booking = TBooking::getBooking(F_Needs->getItem(i));
    if (booking && (booking->getId() < 1 || (!entered.count(booking->getNEDId()) &&
                                               !EnteredInOpenTransaction(session, booking->getNEDId()))))
      Refuse("The scenario holds a booking that is not stored in it; store the scenario before "
             "making it live");
  }
  // A booking already made live (through another scenario, lived or
  // archived) would get a second live copy and leave the roll-back unable
  // to tell the two apart.
  schema::TQ3DataSet& live = scenario_rows::OpenTableQuery(
      queries, session, "NLK",
      "NLK_LTY_ID = " + std::to_string(entity::LT_LivedFromScenario) +
          " and NLK_SOURCE_NED_ID in (select GRE_NED_ID from GRE where GRE_GRN_ID = _PRM(" + grn +
          ", i))");
  if (!live.Eof()) {
    const int32_t nedId = live.FieldByName("NLK_SOURCE_NED_ID").AsInteger();
    std::string booking = "with need row " + std::to_string(nedId);
    for (int32_t i = 0; i < F_Needs->getCount(); ++i)
      if (auto held = TBooking::getBooking(F_Needs->getItem(i)); held && held->getNEDId() == nedId)
        booking = std::to_string(held->getId());
    Refuse("Booking " + booking + " of this scenario is already live through another scenario");
  }
}

void TScenario::CheckRollBackOwnsItsLiveRows(database::TQ3Database& session) {
  const std::string grn = std::to_string(getGrnId());
  // Another scenario holding one of the bookings and not active may have
  // made that booking's live copy; deleting it would undo that scenario's
  // step.
  entity::TDependentQueries queries;
  schema::TQ3DataSet& others = scenario_rows::OpenTableQuery(
      queries, session, "GRN",
      "GRN_TBL = 'SCN' and GRN_ID <> _PRM(" + grn +
          ", i) and GRN_ID in (select GRE_GRN_ID from GRE where GRE_NED_ID in (select GRE_NED_ID "
          "from GRE where GRE_GRN_ID = _PRM(" + grn +
          ", i))) and (select TRN_TO_STA_ID from TRN where TRN_TBL = 'GRN' and TRN_TBL_ID = GRN_ID "
          "and TRN_ORDER = (select max(TRN_ORDER) from TRN where TRN_TBL = 'GRN' and TRN_TBL_ID = "
          "GRN_ID)) <> " + std::to_string(entity::ES_ActiveScenario));
  if (!others.Eof())
    Refuse("Scenario " + std::to_string(others.FieldByName("GRN_TBL_ID").AsInteger()) +
           ", which is not active, also holds a booking of this scenario; which of the two made "
           "its live copy cannot be told, so the scenario is not rolled back");
  // A live copy taken into another group, or made live in turn, belongs to
  // more than this scenario now: deleting it would take it from the other
  // group or orphan the copy made from it.
  const std::string targets = core::StrIgnoreStringReplace(
      scenario_rows::kLiveTargets, "%SCN_ID%", std::to_string(getId()), core::rfReplaceAll);
  if (!scenario_rows::OpenTableQuery(queries, session, "GRE",
                                     "GRE_GRN_ID <> _PRM(" + grn + ", i) and GRE_NED_ID in (" +
                                         targets + ")")
           .Eof())
    Refuse("A live booking made from this scenario is held by another group, so the scenario is "
           "not rolled back");
  if (!scenario_rows::OpenTableQuery(queries, session, "NLK",
                                     "NLK_LTY_ID = " +
                                         std::to_string(entity::LT_LivedFromScenario) +
                                         " and NLK_SOURCE_NED_ID in (" + targets + ")")
           .Eof())
    Refuse("A live booking made from this scenario has been made live itself, so the scenario is "
           "not rolled back");
}

int32_t TScenario::StoredStatusId(database::TQ3Database& session) {
  if (getGrnId() < 1) return 0;
  entity::TDependentQueries queries;
  schema::TQ3DataSet& rows = scenario_rows::OpenTableQuery(
      queries, session, "TRN",
      "TRN_TBL = 'GRN' and TRN_TBL_ID = _PRM(" + std::to_string(getGrnId()) + ", i)");
  int32_t status = 0;
  int32_t order = 0;
  for (rows.First(); !rows.Eof(); rows.Next())
    if (const int32_t o = rows.FieldByName("TRN_ORDER").AsInteger(); status == 0 || o > order) {
      order = o;
      status = rows.FieldByName("TRN_TO_STA_ID").AsInteger();
    }
  return status;
}

void TScenario::CheckStoredStatus(database::TQ3Database& session) {
  const int32_t stored = StoredStatusId(session);
  if (stored != 0 && stored != getCurrentStatusId())
    Refuse("The scenario's stored status (" + std::to_string(stored) +
           ") is not the one it holds (" + std::to_string(getCurrentStatusId()) +
           "); reload the scenario");
}

TScenario::TStepVersions TScenario::ReadStepVersions(database::TQ3Database& session) {
  TStepVersions versions;
  versions.scenario = StoredRowVersion(session, "SCN", getId());
  if (getGrnId() > 0) versions.group = StoredRowVersion(session, "GRN", getGrnId());
  return versions;
}

void TScenario::ClaimOwnRow(database::TQ3Database& session, const TStepVersions& versions) {
  if (getId() < 1) return;
  const std::string scenario = "Scenario " + std::to_string(getId());
  // The stored values go back unchanged: each write is for its version.
  const auto claim = [&](const char* table, int32_t id, int32_t version,
                         std::initializer_list<const char*> columns) {
    if (id < 1 || version < 0) return;
    RewriteStoredRow(session, table, id, scenario + " no longer exists; reload the scenario",
                     [&](schema::TQ3DataSet& row) {
                       if (RowVersionOf(row, table) != version)
                         throw EChangedMeanwhile(scenario +
                                                 " was changed by another session as this step "
                                                 "began; reload the scenario");
                       for (const char* column : columns)
                         if (schema::TField* field = row.FindField(column))
                           field->SetAsVariant(field->AsVariant());
                     });
  };
  claim("SCN", getId(), versions.scenario, {"SCN_OWNER_RES_ID", "SCN_OWNER_USR_ID"});
  claim("GRN", getGrnId(), versions.group, {"GRN_DESCR"});
}

void TScenario::CheckNoBookingAddedSinceLoaded(database::TQ3Database& session) {
  if (getGrnId() < 1) return;
  std::set<int32_t> held;
  for (int32_t i = 0; i < F_Needs->getCount(); ++i)
    if (std::shared_ptr<TBooking> booking = TBooking::getBooking(F_Needs->getItem(i)))
      held.insert(booking->getNEDId());
  entity::TDependentQueries queries;
  // A need row whose booking is gone has nothing to make live.
  schema::TQ3DataSet& entries = scenario_rows::OpenTableQuery(
      queries, session, "GRE",
      "GRE_GRN_ID = _PRM(" + std::to_string(getGrnId()) +
          ", i) and GRE_NED_ID in (select NED_ID from NED, BKG where NED_TBL = 'BKG' and "
          "NED_TBL_ID = BKG_ID)");
  for (entries.First(); !entries.Eof(); entries.Next())
    if (!held.count(entries.FieldByName("GRE_NED_ID").AsInteger()))
      Refuse("A booking was added to the scenario since it was loaded; reload the scenario");
}

}  // namespace kov::domain
