// A writer of many copies into one dataset (a duplication run) keeps one
// calculated-field evaluator for the dataset and renews it for each copy;
// the copies' evaluations made beforehand in one batch answer it. A copy
// whose driving values are not those evaluated beforehand must be
// evaluated by the server: each copy's row is compared, column by column,
// with the row a writer without the batch and without the kept columns
// writes for the same copy (every evaluation asked of the server). Through
// the stand-in server in process and over TCP, as Administrator.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appclient/data/calc_field_eval.h"
#include "bookingdata/duplication/run_diaries.h"
#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/saving/booking_saving.h"
#include "bookingdata/saving/own_transaction.h"
#include "bookings/updater/booking_columns.h"
#include "core/variant/variant.h"
#include "entity/store/row_query.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "session_fixture/booking_session.h"

namespace kov::bookingdata::writer_prefetch_test {

using testing::At;
using testing::BookingDataTest;

class WriterPrefetchDemoTest : public BookingDataTest {};

// The row's calculated columns and placement, as name=type:value.
std::string Written(schema::TQ3DataSet& ARows) {
  std::string text;
  for (const char* name : {"BKG_RES_ID", "BKG_START", "BKG_END", "BKG_TIME", "BKG_LOADING",
                           "BKG_RATE1", "BKG_RATE2", "BKG_CUR_CODE1", "BKG_CUR_CODE2",
                           "BKG_COST1", "BKG_COST2"}) {
    const schema::TField* field = ARows.FindField(name);
    if (field == nullptr) continue;
    const core::Variant value = field->AsVariant();
    text += std::string(name) + "=" + std::to_string(value.VarType()) + ":" +
            core::VarToStr(value) + " ";
  }
  return text;
}

TEST_P(WriterPrefetchDemoTest, ACopyNotEvaluatedBeforehandIsEvaluatedByTheServer) {
  // Resource 4's charge band, "Senior", gives its copies rates of their own.
  testing::TSettingsScope settings("[BkgAdditionalFields]\nField1=BKG_RES_CRD_ID\n");
  auto admin = Admin();
  gateway::TGetDbData& gateway = **admin;
  database::TQ3Database& session = read_support::RequireSession(gateway);
  TRunResourceDiarys diaries(session, *gateway.ResDiarys(), At("2027-03-01"), At("2027-06-25"));
  TBookingWriteSources plain;
  plain.Diaries = &diaries;
  plain.DiaryHistory = [&diaries](int32_t AResID) { return diaries.DiaryHistory(AResID); };

  gateway::TBookingData copy(4, 2, At("2027-03-01 09:00"), At("2027-03-01 17:30"));
  copy.setBookTime(510);
  copy.Loading = 100;
  auto band = std::make_unique<gateway::TKovField>();
  band->Name = "BKG_RES_CRD_ID";
  band->Value = core::Variant(2);
  copy.AddField(std::move(band));
  const TBookingPlacement a{4, At("2027-03-08 09:00"), At("2027-03-08 17:30"), false};
  const TBookingPlacement b{5, At("2027-03-09 09:00"), At("2027-03-09 17:30"), false};
  const TBookingPlacement c{4, At("2027-03-10 09:00"), At("2027-03-11 17:30"), false};
  // b moved by a day and a resource, c a day shorter, after the batch.
  const TBookingPlacement bMoved{4, At("2027-03-09 09:00"), At("2027-03-10 17:30"), false};
  const TBookingPlacement cShorter{4, At("2027-03-10 09:00"), At("2027-03-10 17:30"), false};

  TOwnTransaction transaction(gateway, true);
  // The batch: the evaluations the writer asks for a, b and c, evaluated
  // together by the server.
  appclient::TCalcFieldPrefetch prefetch;
  {
    entity::TRowQuery scratchRows(session, "BKG", "1=0");
    schema::TQ3DataSet& scratch = scratchRows.Open();
    for (const TBookingPlacement& planned : {a, b, c}) {
      PlaceNewBooking(copy, planned);
      appclient::RCalcFieldRequest request;
      ASSERT_TRUE(CaptureNewBookingEvaluation(gateway, scratch, copy, plain, request));
      prefetch.Add(std::move(request));
    }
    scratchRows.Close();
  }
  prefetch.EvaluatePending();
  ASSERT_EQ(prefetch.Pending(), 3u);

  entity::TRowQuery runQuery(session, "BKG", "1=0");
  entity::TRowQuery plainQuery(session, "BKG", "1=0");
  schema::TQ3DataSet& runRows = runQuery.Open();
  schema::TQ3DataSet& plainRows = plainQuery.Open();
  bookings::TBookingColumns columns(runRows);
  TBookingWriteSources run = plain;
  run.Columns = &columns;
  run.CalcFields = &prefetch;
  const auto write = [&](schema::TQ3DataSet& ARows, const TBookingWriteSources& ASources,
                         const TBookingPlacement& APlacement) {
    PlaceNewBooking(copy, APlacement);
    bool created = false;
    bool canOnly = false;
    AppendNewBooking(gateway, ARows, copy, false, created, canOnly, ASources);
    EXPECT_FALSE(created || canOnly);
    return Written(ARows);
  };
  struct Case {
    const char* name;
    TBookingPlacement placement;
  };
  const Case cases[] = {
      {"as evaluated beforehand", a},
      {"moved since", bMoved},
      {"shortened since", cShorter},
      {"as evaluated beforehand, after others", c},
      {"as evaluated beforehand, its batch result taken", a},
  };
  std::vector<std::string> rows;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string byRun = write(runRows, run, k.placement);
    EXPECT_EQ(byRun, write(plainRows, plain, k.placement));
    rows.push_back(byRun);
  }
  // The copies moved or shortened differ from the ones evaluated
  // beforehand in their working time.
  EXPECT_NE(rows[1], rows[0]);
  EXPECT_NE(rows[2], rows[3]);
  EXPECT_EQ(rows[4], rows[0]);
  EXPECT_EQ(prefetch.Pending(), 0u);
  transaction.Rollback();
  runQuery.Close();
  plainQuery.Close();
}

KOV_BOOKINGDATA_TRANSPORTS(WriterPrefetchDemoTest);

}  // namespace kov::bookingdata::writer_prefetch_test
