#include "bookings/autofit/auto_fit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "bookings/diary/diary_model.h"
#include "bookings/loading/max_loading.h"
#include "appclient/data/calc_field_eval.h"
#include "bookings/diary/diary_cache.h"
#include "bookings/diary/resource_history.h"
#include "core/thread/thread_state.h"
#include "sql/db_con_factory.h"
#include "sql/expressions/invariant_text.h"
#include "database/session.h"
#include "domain/booking/booking.h"
#include "entity/command/outcome.h"
#include "entity/command/prompt.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/store/own_transaction.h"
#include "entity/store/row_query.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings {

namespace {

constexpr const char* kTarget = "AutoFit";
constexpr double kOneMinute = 1.0 / 1440;

// A date-time as a bound parameter of a condition.
std::string FloatParam(double value) { return "_PRM(" + sql::InvariantFloatText(value) + ",f)"; }

database::TQ3Database& FitSession() {
  auto* db = dynamic_cast<database::TQ3Database*>(sql::TDbConFactory::getInstance());
  if (db == nullptr) throw Exception("Auto fit needs a database session on the thread");
  return *db;
}

// A stored column's current value, or a calculated field evaluated for the
// booking as it stands in memory (its changed dates included), not as it
// was last stored: a booking just cut is costed at its new dates.
core::Variant Value(entity::IKovaniTableEntity& e, const char* name) {
  if (std::string_view(name).substr(0, 4) == "BKG_") return e.getAttributeValue(name);
  appclient::TEditRecordCalcFieldEval eval(FitSession(), "BKG");
  eval.AddCFField(name);
  const int32_t id = e.getId();
  eval.RunEvaluations(id > 0 ? id : -1, [&e](const std::string& field, int32_t) {
    try {
      return e.getAttributeValue(field);
    } catch (const entity::EAttributeNotFound&) {
      return core::Variant();
    }
  });
  return eval.GetValue(name);
}

double Num(entity::IKovaniTableEntity& e, const char* name) {
  const core::Variant v = Value(e, name);
  return v.IsNull() || v.IsEmpty() ? 0 : v.AsDouble();
}

std::string Str(entity::IKovaniTableEntity& e, const char* name) {
  const core::Variant v = Value(e, name);
  return v.IsNull() || v.IsEmpty() ? std::string() : core::VarToStr(v);
}

void Set(entity::IKovaniEntity& e, const char* name, const core::Variant& value) {
  e.setAttributeValue(name, value, false);
}

std::string Description(entity::IKovaniTableEntity& bkg) {
  auto* booking = dynamic_cast<domain::TBooking*>(bkg.getImplementingObject());
  return booking != nullptr ? booking->DetailsAsStringOnNewLine() : std::string();
}

// "Y", "N" or, for "P", the answer to the question: "Y" when answered yes,
// "P" while it awaits an answer, else "N".
std::string Ask(const char* code, const char* titleKey, const char* bodyKey,
                entity::IKovaniTableEntity& about) {
  entity::IKOPromptRef prompt = entity::GetPromptHandler()->AskUser(
      kTarget, entity::getTextOrDefault(titleKey),
      entity::getTextOrDefault(bodyKey) + "\r\n\r\n" + Description(about), "yesno", code,
      about.getId());
  if (!prompt->Handled()) return "P";
  return prompt->Answer() == "yes" ? "Y" : "N";
}

// The resource's diary working minutes over the whole days of the
// booking's span; -1 when they cannot be read.
double GetNumMinsResDry(entity::IKovaniTableEntity& bkg) {
  try {
    database::TQ3Database& db = FitSession();
    const core::THistoryArray history =
        ReadDiaryGroupHistory(db, static_cast<int32_t>(Num(bkg, "BKG_RES_ID")));
    if (history.empty()) return 0;
    return SessionDiaryCache(db).totalWorkingTime(
        static_cast<core::TDateTime>(WholeDay(Num(bkg, "BKG_START"))),
        static_cast<core::TDateTime>(WholeDay(Num(bkg, "BKG_END")) + 1), history, false);
  } catch (const std::exception&) {
    return -1;
  }
}

bool Unanswered() { return entity::GetPromptHandler()->HasUnhandledPrompt(); }

// The AUTOFIT question: asked once per run, its answer applying to every
// booking of the run.
std::string FitChoice(entity::IKovaniTableEntity& bkg, bool& askedForFit, bool& doAutoFit) {
  std::string v = Str(bkg, "IsAutoFittable");
  if (v != "P") return v;
  if (!askedForFit) {
    entity::IKOPromptRef prompt = entity::GetPromptHandler()->AskUser(
        kTarget, entity::getTextOrDefault("IDS_CONFIRM_AUTOFIT_TITLE"),
        entity::getTextOrDefault("IDS_CONFIRM_AUTOFIT_BODY"), "yesno", "AUTOFIT", bkg.getId());
    askedForFit = true;
    doAutoFit = prompt->Handled() && prompt->Answer() == "yes";
  }
  return doAutoFit ? "Y" : "N";
}

// The bookings one run has loaded, cut, split off or deleted. A run reads
// each booking once and works on it in memory afterwards, so that what it
// wrote earlier in the caller's transaction is what it goes on with.
struct TFitRun {
  std::map<int32_t, std::shared_ptr<entity::IKovaniTableEntity>> touched;
  std::set<int32_t> deleted;
  // The touched bookings the run stored (cut or split off): only these may
  // stand otherwise in memory than the server answers inside the caller's
  // transaction, so only these are laid over what the server answers.
  std::set<int32_t> written;

  std::shared_ptr<entity::IKovaniTableEntity> Load(int32_t id) {
    auto found = touched.find(id);
    if (found != touched.end()) return found->second;
    std::shared_ptr<entity::IKovaniTableEntity> bkg = domain::TBooking::findEntity(id);
    touched[id] = bkg;
    return bkg;
  }
};

thread_local TFitRun* tCurrentRun = nullptr;

TFitRun*& CurrentRunSlot() { return tCurrentRun; }
// Registered, so that a request scope opened inside a run puts the run
// aside, and a thread found holding one after its request is reported.
core::TThreadLocalPart<TFitRun*, CurrentRunSlot> currentRunPart("auto-fit run");
[[maybe_unused]] const bool currentRunPartRegistered = core::RegisterThreadStatePart(currentRunPart);

// The run of the calling thread, made for the outermost call.
class TRunScope {
 public:
  TRunScope() : owner_(tCurrentRun == nullptr) {
    if (owner_) tCurrentRun = &run_;
  }
  ~TRunScope() {
    if (owner_) tCurrentRun = nullptr;
  }
  TRunScope(const TRunScope&) = delete;
  TRunScope& operator=(const TRunScope&) = delete;
  TFitRun& Run() { return *tCurrentRun; }

 private:
  bool owner_;
  TFitRun run_;
};

// One booking's fit is written as one transaction when the caller has none
// open, so that a fit failing half-way (a booking cut and stored, its split
// part then refused) leaves nothing of itself stored; the run then forgets
// what it held in memory of the writes undone and reads them again.
void FitAsOneWrite(TFitRun& run, int32_t bkgId, bool& askedForFit, bool& doAutoFit) {
  database::TQ3Database& db = FitSession();
  entity::RunInOwnTransaction(
      db, !db.GetInTransaction(), [&] { AutoFitBkg(bkgId, askedForFit, doAutoFit); },
      "Rolling back the auto fit of booking " + std::to_string(bkgId), [&run] {
        run.touched.clear();
        run.deleted.clear();
        run.written.clear();
      });
}

}  // namespace

TIntArray getFittingBookingIds(int32_t bkgId) {
  database::TQ3Database& db = FitSession();
  entity::TRowQuery query(db, "BKG", "BKG_ID = " + std::to_string(bkgId));
  schema::TQ3DataSet& row = query.Open();
  if (row.Eof()) return {};
  const int32_t resId = row.FieldByName("BKG_RES_ID").AsInteger();
  const double start = row.FieldByName("BKG_START").AsDateTime();
  const double end = row.FieldByName("BKG_END").AsDateTime();
  query.Close();
  return FittingIdsFor(bkgId, resId, start, end);
}

TIntArray FittingIdsFor(int32_t bkgId, int32_t resId, double start, double end) {
  database::TQ3Database& db = FitSession();
  TRunScope scope;
  TFitRun& run = scope.Run();
  std::map<int32_t, std::pair<double, double>> spans;
  entity::TRowQuery query(db, "BKG",
                          "BKG_RES_ID = " + std::to_string(resId) +
                              " AND BKG_ID <> " + std::to_string(bkgId) +
                              // Only the bookings stored around the span are
                              // read (a minute's margin each way; the exact
                              // test is below), so a fit costs the bookings
                              // near it, not every booking of the resource.
                              " AND BKG_START < " + FloatParam(end + kOneMinute) +
                              " AND BKG_END > " + FloatParam(start - kOneMinute));
  for (schema::TQ3DataSet& row : query.Open().Rows())
    spans[row.FieldByName("BKG_ID").AsInteger()] = {row.FieldByName("BKG_START").AsDateTime(),
                                                    row.FieldByName("BKG_END").AsDateTime()};
  query.Close();
  // What this run changed or split off stands as it is in memory.
  for (const int32_t id : run.written) {
    const auto bkg = run.touched.find(id);
    if (id == bkgId || bkg == run.touched.end() ||
        static_cast<int32_t>(Num(*bkg->second, "BKG_RES_ID")) != resId)
      continue;
    spans[id] = {Num(*bkg->second, "BKG_START"), Num(*bkg->second, "BKG_END")};
  }
  std::vector<std::pair<double, int32_t>> found;
  for (const auto& [id, span] : spans)
    if (run.deleted.count(id) == 0 && span.first < end && start < span.second)
      found.emplace_back(span.first, id);
  std::sort(found.begin(), found.end());
  TIntArray ids;
  for (const auto& [s, id] : found)
    if (Str(*run.Load(id), "IsAutoFittable") != "N") ids.push_back(id);
  return ids;
}

void FixDatetimeChange(entity::IKovaniTableEntity& bkg, double time, double loading) {
  const double workStart = Num(bkg, "BKGStartWorkingTime");
  const double workEnd = Num(bkg, "BKGEndWorkingTime");
  if (workStart != 0) Set(bkg, "BKG_START", core::Variant::Date(workStart));
  if (workEnd != 0) Set(bkg, "BKG_END", core::Variant::Date(workEnd));
  if (Num(bkg, "BKG_FIXEDTIME") != 0) {
    Set(bkg, "BKG_TIME", core::Variant(static_cast<int32_t>(std::lround(time))));
    Set(bkg, "BKG_LOADING", core::Variant(Num(bkg, "BKGTrueLoading")));
  } else {
    Set(bkg, "BKG_LOADING", core::Variant(loading));
    Set(bkg, "BKG_TIME", core::Variant(static_cast<int32_t>(Num(bkg, "BKGTrueTime"))));
  }
  Set(bkg, "BKG_RATE2", core::Variant(Num(bkg, "BkgInitialCostRate")));
  Set(bkg, "BKG_CUR_CODE2", core::Variant(Str(bkg, "BkgInitialCostCur")));
  if (Str(bkg, "BKG_CUSTOM_RATE") != "Y") {
    Set(bkg, "BKG_RATE1", core::Variant(Num(bkg, "BkgInitialRevRate")));
    Set(bkg, "BKG_CUR_CODE1", core::Variant(Str(bkg, "BkgInitialRevCur")));
  }
  Set(bkg, "BKG_COST1", core::Variant(Num(bkg, "BkgRevBkgCurrency")));
  Set(bkg, "BKG_COST2", core::Variant(Num(bkg, "BkgCostBkgCurrency")));
}

bool DoFitBooking(entity::IKovaniTableEntity& high, entity::IKovaniTableEntity& orig,
                  int32_t& splitBkgId) {
  splitBkgId = 0;
  const double hs = Num(high, "BKG_START"), he = Num(high, "BKG_END");
  const double os = Num(orig, "BKG_START"), oe = Num(orig, "BKG_END");
  const double minutes = Num(orig, "BKG_TIME"), loading = Num(orig, "BKG_LOADING");
  CBkgOverlapHitTest hit = GetHitTest(os, oe, hs, he);
  double cutStart = hs, cutEnd = he;
  bool setLeft = false, setRight = false;
  if (hit == COHT_left || hit == COHT_right || hit == COHT_inside) {
    cutStart = Num(high, "DGDEndTimeBKGStartPrev");
    if (cutStart == 0) cutStart = CutStartWithoutPreviousWork(hs);
    cutEnd = Num(high, "DGDStartTimeBKGEndNext");
    if (cutEnd == 0) cutEnd = CutEndWithoutNextWork(he);
    const bool highNonDiary = Num(high, "BKG_NON_DIARY") != 0;
    bool origNonDiary = Num(orig, "BKG_NON_DIARY") != 0;
    if (highNonDiary) {
      const bool cutStartHit = hit == COHT_right || hit == COHT_inside;
      const bool cutEndHit = hit == COHT_left || hit == COHT_inside;
      const double dss = Num(high, "DGDStartTimeBKGStart"), des = Num(high, "DGDEndTimeBKGStart");
      const double dse = Num(high, "DGDStartTimeBKGEnd"), dee = Num(high, "DGDEndTimeBKGEnd");
      const bool startInDay = dss < hs && hs < des, startAfterDay = hs >= des;
      const bool endInDay = dse < he && he < dee, endBeforeDay = he <= dse;
      if (!origNonDiary && ((cutStartHit && startInDay) || (cutEndHit && endInDay))) {
        std::string allow = Str(orig, "AllowFittingSetNonDiary");
        if (allow == "P") {
          allow = Ask("FITTINGSETNONDIARY", "IDS_CONFIRM_FITTINGSETNONDIARY_TITLE",
                      "IDS_CONFIRM_FITTINGSETNONDIARY_BODY", orig);
          if (allow == "P") return true;
        }
        if (allow == "Y") {
          origNonDiary = true;
          setLeft = ((hit == COHT_inside || hit == COHT_right) && startInDay) ||
                    (hit == COHT_left && endInDay);
          setRight = hit == COHT_inside && endInDay;
        }
      }
      if (origNonDiary) {
        if (startInDay) cutStart = hs;
        if (endInDay) cutEnd = he;
      } else {
        if (startAfterDay) cutStart = des;
        if (endBeforeDay) cutEnd = dse;
      }
    }
    if (origNonDiary && getFitWholeDayThreshold(FitSession()) > Num(high, "FitPriority")) {
      if (WholeDay(hs) == WholeDay(os)) cutStart = hs;
      if (WholeDay(he) == WholeDay(oe)) cutEnd = he;
    }
    hit = GetHitTest(os, oe, cutStart, cutEnd);
  }
  switch (hit) {
    case COHT_cover: {
      std::string allow = Str(orig, "AllowFittingToDeleteBooking");
      if (allow == "P")
        allow = Ask("FITTINGDELETEBKG", "IDS_CONFIRM_FITTINGDELETEBKG_TITLE",
                    "IDS_CONFIRM_FITTINGDELETEBKG_BODY", orig);
      if (allow != "Y") return true;
      orig.deleteFromRepository(false);
      if (tCurrentRun != nullptr) tCurrentRun->deleted.insert(orig.getId());
      return false;
    }
    case COHT_left:
    case COHT_right:
      Set(orig, hit == COHT_left ? "BKG_START" : "BKG_END",
          core::Variant::Date(hit == COHT_left ? cutEnd : cutStart));
      if (setLeft) Set(orig, "BKG_NON_DIARY", core::Variant(1));
      FixDatetimeChange(orig, minutes, loading);
      orig.storeToRepository(false);
      if (tCurrentRun != nullptr) tCurrentRun->written.insert(orig.getId());
      return true;
    case COHT_inside: {
      std::shared_ptr<entity::IKovaniTableEntity> split = orig.cloneTableEntity(false);
      Set(*split, "BKG_ID", core::Variant(-1));
      Set(orig, "BKG_END", core::Variant::Date(cutStart));
      if (setLeft) Set(orig, "BKG_NON_DIARY", core::Variant(1));
      Set(*split, "BKG_START", core::Variant::Date(cutEnd));
      if (setRight) Set(*split, "BKG_NON_DIARY", core::Variant(1));
      double leftTime = 0;
      if (Num(orig, "BKG_FIXEDTIME") != 0)
        leftTime = CalcLeftBookingTime(minutes, GetNumMinsResDry(orig), GetNumMinsResDry(*split));
      FixDatetimeChange(orig, leftTime, loading);
      orig.storeToRepository(false);
      FixDatetimeChange(*split, minutes - leftTime, loading);
      split->storeToRepository(false);
      splitBkgId = split->getId();
      if (tCurrentRun != nullptr) {
        tCurrentRun->touched[splitBkgId] = split;
        tCurrentRun->written.insert(orig.getId());
        tCurrentRun->written.insert(splitBkgId);
      }
      return true;
    }
    case COHT_not_overlap:
      return true;
  }
  return true;
}

void AutoFitBkg(int32_t bkgId, bool& askedForFit, bool& doAutoFit) {
  if (!UseAutoFit(FitSession())) {
    askedForFit = doAutoFit = false;
    return;
  }
  TRunScope scope;
  std::shared_ptr<entity::IKovaniTableEntity> b;
  try {
    b = scope.Run().Load(bkgId);
  } catch (const entity::EEntityNotFound&) {
    std::string text = entity::getTextOrDefault("IDS_FITTING_ITEM_DO_NOT_EXIST");
    if (text.empty() || text == "IDS_FITTING_ITEM_DO_NOT_EXIST")
      text = "The booking you are trying to auto fit does not exist anymore.";
    throw entity::EEntityNotFound(text);
  }
  const double c = Num(*b, "FitPriority");
  if (FitChoice(*b, askedForFit, doAutoFit) != "Y") return;
  std::vector<std::shared_ptr<entity::IKovaniTableEntity>> fitting;
  // The booking as it stands in memory: a part just split off may not be
  // readable yet by a query of its own.
  for (int32_t id : FittingIdsFor(bkgId, static_cast<int32_t>(Num(*b, "BKG_RES_ID")),
                                  Num(*b, "BKG_START"), Num(*b, "BKG_END")))
    fitting.push_back(scope.Run().Load(id));
  std::stable_sort(fitting.begin(), fitting.end(), [](const auto& x, const auto& y) {
    const double px = Num(*x, "FitPriority"), py = Num(*y, "FitPriority");
    return px != py ? px < py : Num(*x, "BKG_START") < Num(*y, "BKG_START");
  });
  for (const std::shared_ptr<entity::IKovaniTableEntity>& other : fitting) {
    const double p = Num(*other, "FitPriority");
    int32_t split = 0;
    bool bookingStays = true;
    if (p == c) {
      if (FitChoice(*other, askedForFit, doAutoFit) == "Y") DoFitBooking(*b, *other, split);
    } else if (p < c) {
      DoFitBooking(*b, *other, split);
    } else {
      bookingStays = DoFitBooking(*other, *b, split);
      if (split != 0) {
        entity::IKOPromptRef prompt = entity::GetPromptHandler()->AddPrompt(
            kTarget, "", "", "subcommand", "start", true, "AUTOFITSPLIT", split);
        AutoFitBkg(split, askedForFit, doAutoFit);
        if (!Unanswered()) prompt->setAnswer("done");
      }
    }
    if (Unanswered() || !bookingStays) break;
  }
}

int32_t AutofitBookings(const TIntArray& ids, bool& askedForFit, bool& doAutoFit,
                        entity::IKOFeedback* feedback) {
  int32_t result = 0;
  if (!UseAutoFit(FitSession())) return result;
  TRunScope scope;
  try {
    entity::IKOPromptHandlerRef handler = entity::GetPromptHandler();
    for (int32_t i = handler->NumberOfPrompt() - 1; i >= 0; --i) {
      entity::IKOPromptRef prompt = handler->GetPrompt(i);
      if (prompt->Handled() && prompt->Code() == "AUTOFIT") {
        askedForFit = true;
        doAutoFit = prompt->Answer() == "yes";
      }
    }
    for (int32_t i = handler->NumberOfPrompt() - 1; i >= 0; --i) {
      entity::IKOPromptRef prompt = handler->GetPrompt(i);
      if (prompt->Code() != "AUTOFITSPLIT" || prompt->Answer() == "done") continue;
      FitAsOneWrite(scope.Run(), prompt->Id(), askedForFit, doAutoFit);
      if (!handler->HasUnhandledPrompt()) prompt->setAnswer("done");
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      try {
        FitAsOneWrite(scope.Run(), ids[i], askedForFit, doAutoFit);
      } catch (const std::exception& e) {
        if (feedback == nullptr) throw;
        feedback->setStatus(entity::CVO_error);
        feedback->addMessage(entity::CVO_error, "", e.what(), false, -1, "");
      }
      if (handler->HasUnhandledPrompt()) break;
      result = static_cast<int32_t>(i) + 1;
    }
  } catch (const std::exception& e) {
    entity::EntityLogWarning(std::string("Error while auto fitting a booking : ") + e.what());
    throw;
  }
  return result;
}

}  // namespace kov::bookings
