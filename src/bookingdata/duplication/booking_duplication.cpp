#include "bookingdata/duplication/booking_duplication.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appclient/data/calc_field_eval.h"
#include "appclient/data/data_connection.h"
#include "appclient/data/id_reserve.h"
#include "bookingdata/booking_dialog/booking_dialog.h"
#include "bookingdata/duplication/recurrence_walk.h"
#include "bookingdata/duplication/run_diaries.h"
#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/saving/booking_saving.h"
#include "bookingdata/saving/own_transaction.h"
#include "bookingdata/working_time/working_time.h"
#include "bookings/updater/booking_columns.h"
#include "bookings/updater/booking_rule_view.h"
#include "core/log/core_log.h"
#include "core/time/calendar_dates.h"
#include "domain/module/working_days.h"
#include "entity/store/row_query.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/dataset/q3_dataset.h"
#include "security/booking_rules.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"
#include "sql/param_macro.h"

namespace kov::bookingdata {

namespace {

using core::TDateTime;

constexpr int32_t kDefaultMaxCopies = 2000;

bool PromptNonWorkingDaysSetting() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  return globals != nullptr && globals->FBkgDuplicationPromptNonWorkingDays;
}

// [Global] BkgDuplicationMaxCopies; a value below 1 is taken as the default.
int32_t MaxCopiesSetting() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  const int32_t value = globals != nullptr ? globals->FBkgDuplicationMaxCopies : 0;
  return value < 1 ? kDefaultMaxCopies : value;
}

// The resource ids in list order, each once: a resource listed twice is one
// resource to copy the booking for, not two copies of it.
std::vector<int32_t> FoldedResources(const std::vector<int32_t>& AIds) {
  std::vector<int32_t> folded;
  for (int32_t id : AIds)
    if (std::find(folded.begin(), folded.end(), id) == folded.end()) folded.push_back(id);
  return folded;
}

// Steps over the whole series (TSeriesWalk). False when the writer ended
// it.
bool WalkSeries(const gateway::TKovBookingDuplicationOptions& AOptions,
                const std::function<bool(core::TDateTime)>& AWrite) {
  TSeriesWalk series(AOptions);
  while (series.Step(AWrite)) {
  }
  return !series.EndedByWriter();
}

bool AfterTheEndDate(const gateway::TKovBookingDuplicationOptions& AOptions, TDateTime ADay) {
  return AOptions.EndAfterOccurrences() == -1 && ADay > core::DateOf(AOptions.EndDate());
}

// The copies a run will write and the days of its occurrences, each once.
struct TSeriesExtent {
  int32_t Copies = 0;
  std::vector<TDateTime> Days;
};

// The whole run is one transaction: a series that would hold more copies
// than the setting allows is refused before anything is written. The walk
// over the dates alone stops as soon as the limit is passed.
TSeriesExtent RequireCopiesWithinLimit(const gateway::TKovBookingDuplicationOptions& AOptions,
                                       const std::vector<int32_t>& AResources,
                                       int32_t ASourceResID, TDateTime ASourceDay) {
  const int32_t limit = MaxCopiesSetting();
  int64_t copies = 0;
  std::vector<TDateTime> days;
  WalkSeries(AOptions, [&](TDateTime ADate) {
    const TDateTime day = core::DateOf(ADate);
    if (AfterTheEndDate(AOptions, day)) return false;
    if (days.empty() || days.back() != day) days.push_back(day);
    for (int32_t resID : AResources)
      if (resID != ASourceResID || day != ASourceDay) ++copies;
    return copies <= limit;
  });
  if (copies > limit)
    throw Exception("The duplication would write more than " + std::to_string(limit) +
                    " copies, the most one duplication may write (setting "
                    "BkgDuplicationMaxCopies)");
  return {static_cast<int32_t>(copies), std::move(days)};
}

// A copy moved on past days off may end up to a week after the days of
// the source's span.
constexpr int32_t kMoveOnDays = 7;

// The days the copies' writes ask about: each occurrence's days over the
// source's calendar span, and the week after it where it holds a day off.
// A day outside is read on its own, so the days only save reads.
std::unique_ptr<TRunResourceDiarys> RunDiaries(gateway::TGetDbData& AGateway,
                                               const gateway::TBookingData& ASource,
                                               const std::vector<TDateTime>& ADays) {
  domain::TResourceDiarys* reader = AGateway.ResDiarys();
  if (reader == nullptr) return nullptr;
  const TDateTime daySpan =
      core::DateOf(ASource.getEndDate()) - core::DateOf(ASource.getStartDate());
  std::vector<TRunDays> copies;
  copies.reserve(ADays.size());
  for (TDateTime day : ADays) copies.push_back({day, day + std::max<TDateTime>(daySpan, 0)});
  return std::make_unique<TRunResourceDiarys>(read_support::RequireSession(AGateway), *reader,
                                              copies, kMoveOnDays);
}

// The copies' booking ids in one call to the server instead of one call
// (and one commit of the server's id counter) per copy; each copy's row
// takes the next. Ids a run that ends early leaves unused go to the
// session's later appends.
void ReserveCopyIds(int32_t ACopies) {
  appclient::IDataConnection* connection = appclient::CurrentDataConnection();
  if (connection == nullptr || ACopies < 1) return;
  connection->IDReserves().ReserveIDsForBatchInsert({{"BKG", ACopies}});
}

bool IsWeekdayCode(int32_t ACode) { return ACode >= 0 && ACode <= 6; }

TDateTime TimeOfDay(TDateTime AValue) { return AValue - core::DateOf(AValue); }

// Through the session's in-memory resource table when it keeps one, else
// by reading the row.
bool ResourceExists(gateway::TGetDbData& AGateway, int32_t AResID) {
  if (schema::TMoveToDataSetPtr found = AGateway.GetTableDataFromMoveTo(AResID, "RES"))
    return !found->Eof();
  entity::TRowQuery query(read_support::RequireSession(AGateway), "RES",
                          "RES_ID = " + sql::IntegerParamMacro(AResID));
  const bool exists = !query.Open().Eof();
  query.Close();
  return exists;
}

void CheckResourcesExist(gateway::TGetDbData& AGateway, const gateway::TBookingData& ABooking) {
  if (ABooking.DuplicationOptions == nullptr) return;
  for (int32_t id : FoldedResources(ABooking.DuplicationOptions->ResList())) {
    if (!ResourceExists(AGateway, id))
      throw Exception("Resource with id: " + std::to_string(id) +
                      " does not exist in the database");
  }
}

// The day pattern of the monthly n-th patterns and of yearly option 3.
void ValidateDayPattern(const gateway::TKovBookingDuplicationOptions& AOptions) {
  const std::string& code = AOptions.DayCode();
  const std::optional<int32_t> weekday = DuplicationNumber(code);
  if (weekday ? !IsWeekdayCode(*weekday)
              : code != gateway::DUP_DAY && code != gateway::DUP_WEEKDAY &&
                    code != gateway::DUP_WEEKEND_DAY)
    throw Exception("The duplication day \"" + code +
                    "\" is none of the weekday codes 0 to 6, \"day\", \"weekday\" and "
                    "\"weekend-day\"");
  const std::string& frequency = AOptions.Frequency();
  const std::optional<int32_t> nth = DuplicationNumber(frequency);
  if (frequency != "last" && (!nth || *nth < 1))
    throw Exception("The duplication frequency \"" + frequency +
                    "\" is neither a number of 1 or more nor \"last\"");
}

void RequireInterval(const gateway::TKovBookingDuplicationOptions& AOptions) {
  if (AOptions.BkgInterval() < 1)
    throw Exception("The duplication interval must be 1 or more, not " +
                    std::to_string(AOptions.BkgInterval()));
}

std::string NotAllowedText(gateway::TGetDbData& AGateway, int32_t AResID,
                           const std::string& AMessage) {
  std::string text = "You are not allowed to create a booking against Resource : " +
                     AGateway.GetNameFromID("RES", AResID);
  if (!AMessage.empty()) text += ". Message: " + AMessage;
  return text;
}

// A copy the run is to write: its resource, start and end, and whether it
// books non-working days.
using TPlannedCopy = TBookingPlacement;

// How an occurrence ends the run: not at all, keeping what was written, or
// dropping it.
enum class TOccurrenceEnd { Continue, Keep, Drop };

// The most copies whose calculated fields one look-ahead evaluates, and the
// first look-ahead's: a run that stops early (a copy that can only be
// requested) has evaluated few copies for nothing, a long run needs few
// requests.
constexpr size_t kFirstLookAhead = 32;
constexpr size_t kMostLookAhead = 512;

// One run over the copy record: the outputs are the caller's.
//
// The booking writer evaluates each copy's calculated fields on the server.
// Rather than one request per copy, the run looks ahead: a second walk over
// the series plans the next copies as the run will write them, takes the
// request each copy's writer will make (the writer run once into a scratch
// row, the row's placed columns written again for each further copy:
// TNewBookingEvaluationPlan), and sends their evaluations to the server in
// one batch; each copy's writer then takes its results from the batch when
// its request is the one planned (the same driving values), and asks the
// server itself otherwise. The look-ahead only saves requests: what is
// written, refused or asked is the writer's.
class TDuplicationRun {
 public:
  TDuplicationRun(gateway::TGetDbData& AGateway, TOwnTransaction& ATransaction,
                  const gateway::TKovBookingDuplicationOptions& AOptions,
                  std::vector<int32_t> AResources, const std::vector<TDateTime>& ADays,
                  gateway::TBookingData& ACopy, bool AConfirmedMarkNonwork, bool AConfirmedCreateBrq, bool& ACreatedReq,
                  bool& ACanOnlyCreateReq, bool& AShowMarkNonWorkPrompt, int32_t& ABkgCount)
      : gateway_(AGateway),
        transaction_(ATransaction),
        options_(AOptions),
        resources_(std::move(AResources)),
        copy_(ACopy),
        diary_(AGateway),
        sourceResID_(ACopy.getResID()),
        sourceDay_(core::DateOf(ACopy.getStartDate())),
        startTime_(TimeOfDay(ACopy.getStartDate())),
        endTime_(TimeOfDay(ACopy.getEndDate())),
        daySpan_(static_cast<int32_t>(core::DateOf(ACopy.getEndDate()) - sourceDay_)),
        useNonDiary_(ACopy.UseNonDiary),
        confirmedMarkNonwork_(AConfirmedMarkNonwork),
        confirmedCreateBrq_(AConfirmedCreateBrq),
        createdReq_(ACreatedReq),
        canOnlyCreateReq_(ACanOnlyCreateReq),
        showMarkNonWorkPrompt_(AShowMarkNonWorkPrompt),
        bkgCount_(ABkgCount),
        lookAheadWalk_(AOptions),
        lookAheadNonWork_(ACopy.NonWork),
        lookAheadPrompt_(AShowMarkNonWorkPrompt) {
    workingDays_ = diary_.WorkingDays(sourceResID_, ACopy.getStartDate(), ACopy.getEndDate(),
                                      ACopy.NonWork);
    runDiaries_ = RunDiaries(AGateway, ACopy, ADays);
    if (runDiaries_ != nullptr) {
      sources_.Diaries = runDiaries_.get();
      sources_.DiaryHistory = [this](int32_t AResID) { return runDiaries_->DiaryHistory(AResID); };
      placement_.emplace(read_support::RequireSession(AGateway), *runDiaries_);
    }
    sources_.CalcFields = &evaluations_;
  }

  // False when an occurrence ended the run (and its transaction). Run
  // complete, the copies are in the transaction, which is the caller's to
  // commit.
  bool Run() {
    const bool complete =
        WalkSeries(options_, [this](TDateTime ADate) { return WriteOccurrence(ADate); });
    CloseRows();
    return complete;
  }

 private:
  // The BKG rows the copies are appended to: one dataset for the run, its
  // posted rows sent with the transaction.
  schema::TQ3DataSet& Rows() {
    if (rows_ == nullptr) {
      rows_ = std::make_unique<entity::TRowQuery>(read_support::RequireSession(gateway_), "BKG",
                                                  "1=0");
      rowsData_ = &rows_->Open();
      // Found once for the dataset's life: every copy is appended to it.
      columns_ = std::make_unique<bookings::TBookingColumns>(*rowsData_);
      sources_.Columns = columns_.get();
    }
    return *rowsData_;
  }

  void CloseRows() {
    if (scratch_ != nullptr) {
      scratch_->Close();
      scratch_.reset();
      scratchData_ = nullptr;
    }
    if (rows_ == nullptr) return;
    sources_.Columns = nullptr;
    columns_.reset();
    rows_->Close();
    rows_.reset();
    rowsData_ = nullptr;
  }

  // A BKG dataset of its own for the look-ahead's scratch rows, never
  // posted.
  schema::TQ3DataSet& Scratch() {
    if (scratch_ == nullptr) {
      scratch_ = std::make_unique<entity::TRowQuery>(read_support::RequireSession(gateway_),
                                                     "BKG", "1=0");
      scratchData_ = &scratch_->Open();
    }
    return *scratchData_;
  }

  // Before a copy is written: when every copy looked ahead at has been
  // written (or passed over), the next ones are planned and their
  // evaluations sent in one batch. A batch the server refuses or that fails
  // ends the look-ahead for the run: each copy's writer then asks the
  // server itself and meets the failure as it would without it.
  void LookAhead() {
    if (lookAheadEnded_ || evaluations_.Pending() > 0) return;
    std::vector<TPlannedCopy> planned;
    try {
      while (planned.size() < lookAheadSize_ && !lookAheadWalk_.Done()) {
        lookAheadWalk_.Step([&](TDateTime ADate) {
          return PlanOccurrence(ADate, lookAheadNonWork_, lookAheadPrompt_,
                                [&](const TPlannedCopy& ACopy) {
                                  planned.push_back(ACopy);
                                  return true;
                                }) == TOccurrenceEnd::Continue;
        });
      }
    } catch (const std::exception& e) {
      // A copy ahead whose days cannot be read (a date without a generated
      // diary day) is the writer's to meet if the run comes to it; the
      // copies planned before it are evaluated all the same.
      lookAheadEnded_ = true;
      core::Log(std::string("The duplication plans no further copies ahead: ") + e.what());
    }
    if (lookAheadWalk_.Done()) lookAheadEnded_ = true;
    lookAheadSize_ = std::min(lookAheadSize_ * 2, kMostLookAhead);
    if (planned.empty()) return;
    // The copy record is the writer's input: each planned copy is put in
    // it for its capture, and what the run holds in it is put back.
    const TPlannedCopy current{copy_.getResID(), copy_.getStartDate(), copy_.getEndDate(),
                               copy_.NonWork};
    const int32_t currentID = copy_.getID();
    try {
      {
        // The plan has the copy record to itself until it ends.
        TNewBookingEvaluationPlan plan(gateway_, Scratch(), copy_, sources_);
        // The copies' requests share the plan's names; each has its own
        // driving values.
        for (const TPlannedCopy& copy : planned) {
          std::vector<core::Variant> values;
          if (plan.Plan(copy, values))
            evaluations_.Add(plan.Shape(), plan.Shape()->ID, std::move(values));
        }
      }
      PutCopy(current);
      copy_.setID(currentID);
      evaluations_.EvaluatePending();
    } catch (const std::exception& e) {
      PutCopy(current);
      copy_.setID(currentID);
      lookAheadEnded_ = true;
      core::Log(std::string("The duplication evaluates each copy on its own: ") + e.what());
    }
  }

  void PutCopy(const TPlannedCopy& ACopy) { PlaceNewBooking(copy_, ACopy); }

  // Ends the run: what was written is kept only when the run was complete
  // up to the end date.
  bool EndRun(bool AKeep) {
    CloseRows();
    if (AKeep)
      transaction_.Commit();
    else
      transaction_.Rollback();
    return false;
  }

  bool WriteOccurrence(TDateTime ADate) {
    switch (PlanOccurrence(ADate, copy_.NonWork, showMarkNonWorkPrompt_,
                           [this](const TPlannedCopy& ACopy) { return WriteCopy(ACopy); })) {
      case TOccurrenceEnd::Continue:
        return true;
      case TOccurrenceEnd::Keep:
        return EndRun(true);
      case TOccurrenceEnd::Drop:
        break;
    }
    return EndRun(false);
  }

  // The copies of one occurrence, each handed to AWrite in turn, with the
  // non-working-day state (ANonWork, APrompt: the copy record's flag and
  // the prompt flag for the run itself, copies of them for the look-ahead).
  TOccurrenceEnd PlanOccurrence(TDateTime ADate, bool& ANonWork, bool& APrompt,
                                const std::function<bool(const TPlannedCopy&)>& AWrite) {
    const TDateTime start = core::DateOf(ADate) + startTime_;
    if (AfterTheEndDate(options_, core::DateOf(start))) return TOccurrenceEnd::Keep;
    for (int32_t resID : resources_) {
      if (resID == sourceResID_ && core::DateOf(start) == sourceDay_) continue;
      if (!MarkNonWork(resID, start, ANonWork, APrompt)) return TOccurrenceEnd::Drop;
      const TPlannedCopy copy{resID, start, EndDay(resID, start, ANonWork) + endTime_, ANonWork};
      if (!AWrite(copy)) return TOccurrenceEnd::Drop;
    }
    return TOccurrenceEnd::Continue;
  }

  // False when the user must first be asked about non-working days.
  bool MarkNonWork(int32_t AResID, TDateTime AStart, bool& ANonWork, bool& APrompt) {
    if (!PromptNonWorkingDaysSetting() || ANonWork || (APrompt && !confirmedMarkNonwork_))
      return true;
    // Every calendar day of the copy, its first included: counted from the
    // start's time of day, the walk would stop before the last day and
    // find a day off in every copy.
    const TDateTime firstDay = core::DateOf(AStart);
    if (diary_.WorkingDays(AResID, firstDay, firstDay + daySpan_, false) >= daySpan_ + 1)
      return true;
    if (confirmedMarkNonwork_) {
      ANonWork = true;
      return true;
    }
    APrompt = true;
    return false;
  }

  // The copy's end day, by the days the writer then places the copy by: a
  // day off that the session's diary cache still holds as worked (a
  // holiday another session added) would otherwise give a copy on that
  // day alone, which the writer, finding no working time in it, ends
  // before it starts.
  TDateTime EndDay(int32_t AResID, TDateTime AStart, bool ANonWork) {
    const TDateTime spanEnd = core::DateOf(AStart) + daySpan_;
    if (useNonDiary_) return spanEnd;
    TWorkingTimeDiary& days = placement_ ? *placement_ : diary_;
    const TDateTime reached =
        core::DateOf(days.BkgEndDate(AStart, workingDays_, AResID, ANonWork));
    if (days.IsWorkingDay(AResID, AStart, ANonWork) ||
        days.IsWorkingDay(AResID, reached, ANonWork))
      return reached;
    if (days.WorkingDays(AResID, AStart, reached, false) == 0) return spanEnd;
    return reached;
  }

  // False when the copy could only be requested and that was not confirmed.
  bool WriteCopy(const TPlannedCopy& APlanned) {
    const int32_t AResID = APlanned.ResID;
    PutCopy(APlanned);
    security::TUserSecurity& sec = RequireUserSec(gateway_);
    const bookings::TBookingRuleView view(copy_);
    security::TBookingRuleSettings settings = bookings::BookingRuleSettings();
    // Both checks judge the copy at one moment, the clock read once for it.
    settings.Now = core::LocalNow();
    security::VerifyBookingData(view, nullptr, sec, settings);
    const security::TBkgEditableAction action = sec.IsBkgEditableAction(view, settings);
    if (!action.Editable) throw Exception(NotAllowedText(gateway_, AResID, action.Message));
    if (copy_.IsBrq && action.AsRequest) {
      RaiseBookingRequest(gateway_, copy_, "", 0);
    } else if (action.AsBooking && !copy_.IsBrq) {
      bool created = false;
      bool canOnly = false;
      LookAhead();
      AppendNewBooking(gateway_, Rows(), copy_, confirmedCreateBrq_, created, canOnly, sources_);
      if (canOnly) {
        canOnlyCreateReq_ = true;
        return false;
      }
      if (created) createdReq_ = true;
    } else if (action.AsRequest && !copy_.IsGhost) {
      if (!confirmedCreateBrq_) {
        canOnlyCreateReq_ = true;
        return false;
      }
      RaiseBookingRequest(gateway_, copy_, "", 0);
      createdReq_ = true;
    } else {
      throw Exception(NotAllowedText(gateway_, AResID, action.Message));
    }
    ++bkgCount_;
    return true;
  }

  gateway::TGetDbData& gateway_;
  TOwnTransaction& transaction_;
  const gateway::TKovBookingDuplicationOptions& options_;
  const std::vector<int32_t> resources_;  // FoldedResources of the options'
  gateway::TBookingData& copy_;
  // The resources' diaries for the whole run: each resource's diary history
  // is read once, not once a question.
  TWorkingTimeDiary diary_;
  // The booking writer's working days and histories for the whole run.
  std::unique_ptr<TRunResourceDiarys> runDiaries_;
  // The copies' end days are walked over the writer's days (none without
  // a working-day reader: the writer then refuses every copy itself).
  std::optional<TWorkingTimeDiary> placement_;
  TBookingWriteSources sources_;
  std::unique_ptr<entity::TRowQuery> rows_;
  schema::TQ3DataSet* rowsData_ = nullptr;
  // The BKG columns of rowsData_, the writer's for every copy.
  std::unique_ptr<bookings::TBookingColumns> columns_;
  std::unique_ptr<entity::TRowQuery> scratch_;
  schema::TQ3DataSet* scratchData_ = nullptr;
  const int32_t sourceResID_;
  const TDateTime sourceDay_;
  const TDateTime startTime_;
  const TDateTime endTime_;
  const int32_t daySpan_;
  const bool useNonDiary_;
  int32_t workingDays_ = 0;
  const bool confirmedMarkNonwork_;
  const bool confirmedCreateBrq_;
  bool& createdReq_;
  bool& canOnlyCreateReq_;
  bool& showMarkNonWorkPrompt_;
  int32_t& bkgCount_;
  // The look-ahead: its own walk and non-working-day state, the planned
  // copies' evaluations (the writer's source), and the next batch's size.
  TSeriesWalk lookAheadWalk_;
  bool lookAheadNonWork_;
  bool lookAheadPrompt_;
  bool lookAheadEnded_ = false;
  size_t lookAheadSize_ = kFirstLookAhead;
  appclient::TCalcFieldPrefetch evaluations_;
};

}  // namespace

std::optional<int32_t> DuplicationNumber(const std::string& AText) {
  int32_t value = 0;
  const char* end = AText.data() + AText.size();
  const auto [at, error] = std::from_chars(AText.data(), end, value);
  if (AText.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

void ValidateDuplicationOptions(const gateway::TKovBookingDuplicationOptions& AOptions) {
  if (AOptions.ResList().empty()) throw Exception("No resource is selected for the duplication");
  // -1 ends the series at the end date; 0 or another negative count would
  // write nothing and report success.
  const int32_t occurrences = AOptions.EndAfterOccurrences();
  if (occurrences != -1 && occurrences < 1)
    throw Exception("The number of occurrences must be 1 or more, not " +
                    std::to_string(occurrences));
  switch (AOptions.DuplicationMode()) {
    case gateway::bdWeekly:
      if (AOptions.WeekDays().empty())
        throw Exception("No weekday is selected for the weekly duplication");
      for (int32_t code : AOptions.WeekDays())
        if (!IsWeekdayCode(code))
          throw Exception("The weekday code " + std::to_string(code) +
                          " is none of 0 (Sunday) to 6 (Saturday)");
      RequireInterval(AOptions);
      break;
    case gateway::bdMonthly:
      if (!AOptions.Frequency().empty()) ValidateDayPattern(AOptions);
      RequireInterval(AOptions);
      break;
    case gateway::bdYearly:
      if (AOptions.DateOption() == 1 || AOptions.DateOption() == 2) {
        RequireInterval(AOptions);
      } else if (AOptions.DateOption() == 3) {
        if (AOptions.MonthCode() != -1 && (AOptions.MonthCode() < 1 || AOptions.MonthCode() > 12))
          throw Exception("The duplication month " + std::to_string(AOptions.MonthCode()) +
                          " is none of 1 to 12");
        ValidateDayPattern(AOptions);
      } else {
        throw Exception("No yearly option is selected");
      }
      break;
  }
}

void DuplicateBooking(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                      bool AConfirmedMarkNonwork, bool AConfirmedCreateBrq, bool& ACreatedReq,
                      bool& ACanOnlyCreateReq, bool& AShowMarkNonWorkPrompt, int32_t& ABkgCount) {
  try {
    TOwnTransaction transaction(AGateway);
    ABkgCount = 0;
    CheckResourcesExist(AGateway, ABooking);
    const gateway::TKovBookingDuplicationOptions* options = ABooking.DuplicationOptions.get();
    if (options == nullptr || !options->Enabled()) {
      transaction.Commit();
      return;
    }
    ValidateDuplicationOptions(*options);
    std::unique_ptr<gateway::TBookingData> copy = GetBooking(AGateway, ABooking.getID(), true);
    if (copy == nullptr) {
      transaction.Commit();
      return;
    }
    std::vector<int32_t> resources = FoldedResources(options->ResList());
    const TSeriesExtent extent = RequireCopiesWithinLimit(*options, resources, copy->getResID(),
                                                          core::DateOf(copy->getStartDate()));
    ReserveCopyIds(extent.Copies);
    TDuplicationRun run(AGateway, transaction, *options, std::move(resources), extent.Days,
                        *copy, AConfirmedMarkNonwork, AConfirmedCreateBrq, ACreatedReq,
                        ACanOnlyCreateReq, AShowMarkNonWorkPrompt, ABkgCount);
    if (run.Run()) transaction.Commit();
  } catch (const std::exception& e) {
    gateway::RaiseWithExpMessage(e);
  }
}

}  // namespace kov::bookingdata
