#include "bookings/autofit/auto_fit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bookings/diary/diary_model.h"
#include "bookings/loading/max_loading.h"
#include "appclient/data/calc_field_eval.h"
#include "bookings/diary/diary_cache.h"
#include "bookings/diary/resource_history.h"
#include "core/thread/thread_state.h"
#include "sql/db_con_factory.h"
#include "database/session.h"
#include "domain/booking/booking.h"
#include "entity/command/outcome.h"
#include "entity/command/prompt.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/impl/table_entity.h"
#include "entity/store/own_transaction.h"
#include "entity/store/row_query.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings {

namespace {

constexpr const char* kTarget = "AutoFit";
constexpr double kOneMinute = 1.0 / 1440;

database::TQ3Database& FitSession() {
  auto* db = dynamic_cast<database::TQ3Database*>(sql::TDbConFactory::getInstance());
  if (db == nullptr) throw Exception("Auto fit needs a database session on the thread");
  return *db;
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
  // The calculated fields asked of each touched booking since it last
  // changed in memory: a booking's fields are asked once, not at every
  // read (the fit's ordering reads each booking's priority many times).
  // They hold across the run's transactions, since what they read besides
  // the booking's own row (the diary, the charge rates) no fit writes.
  std::map<const entity::IKovaniTableEntity*, std::map<std::string, core::Variant>> calculated;
  // The parts split off by the booking's fit under way.
  std::set<int32_t> splitOff;

  void Forget() {
    touched.clear();
    deleted.clear();
    written.clear();
    calculated.clear();
    splitOff.clear();
  }

  std::shared_ptr<entity::IKovaniTableEntity> Load(int32_t id) {
    auto found = touched.find(id);
    if (found != touched.end()) return found->second;
    std::shared_ptr<entity::IKovaniTableEntity> bkg = domain::TBooking::findEntity(id);
    // A fit decides how to cut, split or delete a booking from the booking
    // as read here, and writes it many round trips later. The entity's
    // store reads the row again and would send the count it reads then,
    // so a change another session committed in between would pass the
    // server's count check and be written over (or its booking deleted):
    // the store and the delete refuse a row changed since this read.
    if (auto* table = dynamic_cast<entity::TTableEntity*>(bkg->getImplementingObject()))
      table->SetCheckReadVersion(true);
    touched[id] = bkg;
    return bkg;
  }
};

thread_local TFitRun* tCurrentRun = nullptr;

// What the run knows of the calculated fields of a booking it holds; null
// for a booking it does not hold (a part not yet stored, or no run), whose
// fields are asked every time.
std::map<std::string, core::Variant>* Known(entity::IKovaniTableEntity& e) {
  if (tCurrentRun == nullptr) return nullptr;
  const auto held = tCurrentRun->touched.find(e.getId());
  if (held == tCurrentRun->touched.end() || held->second.get() != &e) return nullptr;
  return &tCurrentRun->calculated[&e];
}

bool IsStored(const char* name) { return std::string_view(name).substr(0, 4) == "BKG_"; }

// Stored columns' current values, and calculated fields evaluated for the
// booking as it stands in memory (its changed dates included), not as it
// was last stored: a booking just cut is costed at its new dates. The
// calculated fields not yet known are asked for in one round trip.
std::vector<core::Variant> Values(entity::IKovaniTableEntity& e,
                                  const std::vector<const char*>& names) {
  std::map<std::string, core::Variant>* known = Known(e);
  std::vector<const char*> asked;
  for (const char* name : names)
    if (!IsStored(name) && (known == nullptr || known->count(name) == 0)) asked.push_back(name);
  std::map<std::string, core::Variant> answered;
  if (!asked.empty()) {
    appclient::TEditRecordCalcFieldEval eval(FitSession(), "BKG");
    for (const char* name : asked) eval.AddCFField(name);
    const int32_t id = e.getId();
    eval.RunEvaluations(id > 0 ? id : -1, [&e](const std::string& field, int32_t) {
      try {
        return e.getAttributeValue(field);
      } catch (const entity::EAttributeNotFound&) {
        return core::Variant();
      }
    });
    for (const char* name : asked) answered[name] = eval.GetValue(name);
    if (known != nullptr) known->insert(answered.begin(), answered.end());
  }
  std::vector<core::Variant> values;
  values.reserve(names.size());
  for (const char* name : names) {
    if (IsStored(name))
      values.push_back(e.getAttributeValue(name));
    else
      values.push_back(known != nullptr ? known->at(name) : answered.at(name));
  }
  return values;
}

double AsNum(const core::Variant& v) { return v.IsNull() || v.IsEmpty() ? 0 : v.AsDouble(); }

std::string AsStr(const core::Variant& v) {
  return v.IsNull() || v.IsEmpty() ? std::string() : core::VarToStr(v);
}

double Num(entity::IKovaniTableEntity& e, const char* name) { return AsNum(Values(e, {name})[0]); }

std::string Str(entity::IKovaniTableEntity& e, const char* name) {
  return AsStr(Values(e, {name})[0]);
}

// A change in memory: what the run knew of the booking's calculated fields
// no longer holds.
void Changed(entity::IKovaniTableEntity& e) {
  if (tCurrentRun != nullptr) tCurrentRun->calculated.erase(&e);
}

void Set(entity::IKovaniTableEntity& e, const char* name, const core::Variant& value) {
  Changed(e);
  e.setAttributeValue(name, value, false);
}

void Store(entity::IKovaniTableEntity& e) {
  Changed(e);
  e.storeToRepository(false);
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

// Takes back the prompts from the position on that name one of the ids:
// the questions, and the AUTOFITSPLIT marks, about parts split off by a fit
// that was rolled back, which no longer exist.
void DropPromptsAbout(int32_t from, const std::set<int32_t>& ids) {
  entity::IKOPromptHandlerRef handler = entity::GetPromptHandler();
  std::vector<entity::IKOPromptRef> kept;
  bool dropped = false;
  for (int32_t i = 0; i < handler->NumberOfPrompt(); ++i) {
    entity::IKOPromptRef prompt = handler->GetPrompt(i);
    if (i >= from && ids.count(prompt->Id()) != 0)
      dropped = true;
    else
      kept.push_back(prompt);
  }
  if (!dropped) return;
  handler->clearPrompts();
  for (const entity::IKOPromptRef& p : kept)
    handler->AddPrompt(p->Target(), p->QuestionTitle(), p->QuestionText(), p->AnswerType(),
                       p->Answer(), p->Handled(), p->Code(), p->Id());
}

// One booking's fit is written as one transaction when the caller has none
// open, so that a fit failing half-way (a booking cut and stored, its split
// part then refused) leaves nothing of itself stored; the run then forgets
// what it held in memory of the writes undone and reads them again, and
// the reply asks nothing about the parts that were split off and undone.
void FitAsOneWrite(TFitRun& run, int32_t bkgId, bool& askedForFit, bool& doAutoFit) {
  database::TQ3Database& db = FitSession();
  const int32_t promptsBefore = entity::GetPromptHandler()->NumberOfPrompt();
  run.splitOff.clear();
  entity::RunInOwnTransaction(
      db, !db.GetInTransaction(), [&] { AutoFitBkg(bkgId, askedForFit, doAutoFit); },
      "Rolling back the auto fit of booking " + std::to_string(bkgId), [&run, promptsBefore] {
        DropPromptsAbout(promptsBefore, run.splitOff);
        run.Forget();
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
  // Only the bookings stored around the span are read (a minute's margin
  // each way; the exact test is below), so a fit costs the bookings near
  // it, not every booking of the resource.
  entity::TRowQuery query(
      db, "BKG", SpanOverlapCondition(resId, bkgId, start - kOneMinute, end + kOneMinute));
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
    // Both fields the fit reads of every booking it meets, in one round trip.
    if (AsStr(Values(*run.Load(id), {"IsAutoFittable", "FitPriority"})[0]) != "N")
      ids.push_back(id);
  return ids;
}

void FixDatetimeChange(entity::IKovaniTableEntity& bkg, double time, double loading) {
  // The fields are asked in groups of those that read the booking as it
  // stands at that step: the working-time bounds of the new dates; time or
  // loading once the dates are set; the rates and currencies, which follow
  // from the charge band and the start; the costs once time and rates are
  // set.
  const std::vector<core::Variant> working =
      Values(bkg, {"BKGStartWorkingTime", "BKGEndWorkingTime"});
  const double workStart = AsNum(working[0]);
  const double workEnd = AsNum(working[1]);
  if (workStart != 0) Set(bkg, "BKG_START", core::Variant::Date(workStart));
  if (workEnd != 0) Set(bkg, "BKG_END", core::Variant::Date(workEnd));
  if (Num(bkg, "BKG_FIXEDTIME") != 0) {
    Set(bkg, "BKG_TIME", core::Variant(static_cast<int32_t>(std::lround(time))));
    Set(bkg, "BKG_LOADING", core::Variant(Num(bkg, "BKGTrueLoading")));
  } else {
    Set(bkg, "BKG_LOADING", core::Variant(loading));
    Set(bkg, "BKG_TIME", core::Variant(static_cast<int32_t>(Num(bkg, "BKGTrueTime"))));
  }
  const bool customRate = Str(bkg, "BKG_CUSTOM_RATE") == "Y";
  const std::vector<core::Variant> rates =
      customRate ? Values(bkg, {"BkgInitialCostRate", "BkgInitialCostCur"})
                 : Values(bkg, {"BkgInitialCostRate", "BkgInitialCostCur", "BkgInitialRevRate",
                                "BkgInitialRevCur"});
  Set(bkg, "BKG_RATE2", core::Variant(AsNum(rates[0])));
  Set(bkg, "BKG_CUR_CODE2", core::Variant(AsStr(rates[1])));
  if (!customRate) {
    Set(bkg, "BKG_RATE1", core::Variant(AsNum(rates[2])));
    Set(bkg, "BKG_CUR_CODE1", core::Variant(AsStr(rates[3])));
  }
  const std::vector<core::Variant> costs =
      Values(bkg, {"BkgRevBkgCurrency", "BkgCostBkgCurrency"});
  Set(bkg, "BKG_COST1", core::Variant(AsNum(costs[0])));
  Set(bkg, "BKG_COST2", core::Variant(AsNum(costs[1])));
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
    const bool highNonDiary = Num(high, "BKG_NON_DIARY") != 0;
    // The diary's bounds around the staying booking, in one round trip.
    const std::vector<core::Variant> diary =
        highNonDiary ? Values(high, {"DGDEndTimeBKGStartPrev", "DGDStartTimeBKGEndNext",
                                     "DGDStartTimeBKGStart", "DGDEndTimeBKGStart",
                                     "DGDStartTimeBKGEnd", "DGDEndTimeBKGEnd"})
                     : Values(high, {"DGDEndTimeBKGStartPrev", "DGDStartTimeBKGEndNext"});
    cutStart = AsNum(diary[0]);
    if (cutStart == 0) cutStart = CutStartWithoutPreviousWork(hs);
    cutEnd = AsNum(diary[1]);
    if (cutEnd == 0) cutEnd = CutEndWithoutNextWork(he);
    bool origNonDiary = Num(orig, "BKG_NON_DIARY") != 0;
    if (highNonDiary) {
      const bool cutStartHit = hit == COHT_right || hit == COHT_inside;
      const bool cutEndHit = hit == COHT_left || hit == COHT_inside;
      const double dss = AsNum(diary[2]), des = AsNum(diary[3]);
      const double dse = AsNum(diary[4]), dee = AsNum(diary[5]);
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
      Store(orig);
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
      Store(orig);
      FixDatetimeChange(*split, minutes - leftTime, loading);
      Store(*split);
      splitBkgId = split->getId();
      if (tCurrentRun != nullptr) {
        tCurrentRun->touched[splitBkgId] = split;
        tCurrentRun->splitOff.insert(splitBkgId);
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
  const double c = AsNum(Values(*b, {"FitPriority", "IsAutoFittable"})[0]);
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
