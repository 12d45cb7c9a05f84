// TBookingRequest: a new request, its lines in memory and their store. The
// lines are edited in memory and written when the request is saved, over
// the request's stored lines as this object read them: a stored line no
// longer in the list is deleted, a new line gets its BKG row.

#include <algorithm>
#include <cmath>

#include "bookings/each_row.h"
#include "bookings/rates/currency.h"
#include "bookings/request/booking_request.h"
#include "bookings/sub_bookings/sub_bookings.h"
#include "bookings/working_days/resource_diaries.h"
#include "core/text/ascii_case.h"
#include "core/time/date_format.h"
#include "database/session.h"
#include "domain/booking/booking.h"
#include "domain/request/booking_request.h"
#include "entity/command/prompt.h"
#include "entity/impl/table_entity.h"
#include "entity/store/own_transaction.h"
#include "sql/sql_object.h"

namespace kov::bookings {

namespace {

// Whether two lists of additional fields hold the same names and values (a
// value compared as its text, null apart from every text).
bool SameFields(const std::vector<TBRQField>& a, const std::vector<TBRQField>& b) {
  // The four-iterator form of std::equal returns false for lists of different length and pairs
  // entries by position, so the same fields in another order count as different.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TBRQField& x, const TBRQField& y) {
    return x.Name == y.Name && x.Value.IsNull() == y.Value.IsNull() &&
           (x.Value.IsNull() || x.Value.AsString() == y.Value.AsString());
  });
}

// Reads one column of one row as text. A missing row, a missing column and a null value give the
// same empty text; found is true whenever the row exists, so a caller can tell a missing row from
// a blank value.
std::string ReadText(database::TQ3Database& session, const std::string& table, int32_t id,
                     const std::string& column, bool& found) {
  std::string value;
  found = false;
  // The key column is built from the table name: "JAS" with id 12 asks for JAS_ID = _PRM(12,i).
  EachRowWhere(session, table, table + "_ID = _PRM(" + std::to_string(id) + ",i)",
               [&](schema::TQ3DataSet& row) {
                 found = true;
                 if (const schema::TField* f = row.FindField(column))
                   if (!f->IsNull()) value = f->AsString();
               });
  return value;
}

// The job id of a job assignment, or 0 when the assignment has no row or names no job. The empty
// text has to be caught first because std::stoi throws on it.
int32_t JobOfAssignment(database::TQ3Database& session, int32_t jasId) {
  bool found = false;
  const std::string job = ReadText(session, "JAS", jasId, "JAS_JOB_ID", found);
  return job.empty() ? 0 : std::stoi(job);
}

}  // namespace

// Builds the request in memory. The link must be set before ReadLinkedDescr and SetupCurrency run,
// as both read the row that linkedTable_ and linkedId_ name.
std::unique_ptr<TBookingRequest> TBookingRequest::CreateNew(
    database::TQ3Database& session, const std::string& linkTab, int32_t linkId,
    std::vector<std::string> additionalFields) {
  // Lower case is accepted here and stored in upper case, since later methods compare linkedTable_
  // exactly with "RES", "JOB" and "JAS".
  const std::string table = core::UpperAscii(linkTab);
  if (table != "RES" && table != "JOB" && table != "JAS")
    throw entity::EEntityError("Unknown request link table \"" + linkTab + "\"");
  // The constructor is private, so std::make_unique cannot reach it. The pointer owns the object
  // from here on, and a throw further down frees it.
  std::unique_ptr<TBookingRequest> request(new TBookingRequest(session));
  request->additionalFields_ = std::move(additionalFields);
  request->linkedTable_ = table;
  request->linkedId_ = linkId;
  request->entity_ = domain::TBookingRequestEntity::getBookingRequest(
      domain::TBookingRequestEntity::NewInstance());
  // This is also the check that the linked row exists: it throws when there is none, before the
  // currency is looked up.
  request->ReadLinkedDescr();
  request->SetupCurrency();
  request->readNotesSize();
  return request;
}

TBookingRequest::TBookingRequest(database::TQ3Database& session) : session_(session) {}

void TBookingRequest::ReadLinkedDescr() {
  bool found = false;
  linkedDescr_ = ReadText(session_, linkedTable_, linkedId_, linkedTable_ + "_DESCR", found);
  // The test is on the row, not on the text: a resource or task with a blank description is
  // accepted.
  if (!found) throw entity::EEntityNotFound("Resource or task not found");
}

// The session's default goes in first and is replaced only by a code that is not empty, so a job
// without a currency, or a linked resource, keeps the default.
void TBookingRequest::SetupCurrency() {
  defaultCur_ = SessionCurrency(session_).defaultCurrency();
  const char* column = linkedTable_ == "JOB" ? "JOB_CUR_CODE"
                       : linkedTable_ == "JAS" ? "JAS_CUR_CODE"
                                               : nullptr;
  // FieldExists covers a database whose table lacks the currency column; the session default then
  // stands.
  if (column == nullptr || !session_.FieldExists(linkedTable_, column)) return;
  bool found = false;
  const std::string code = ReadText(session_, linkedTable_, linkedId_, column, found);
  if (!code.empty()) defaultCur_ = code;
}

void TBookingRequest::readNotesSize() {
  notesMaxLength_ = 0;
  // The condition matches no row: the query is opened just for the column's declared size. Without
  // a BRQ_NOTE column the size stays 0.
  entity::TRowQuery rows(session_, "BRQ", "1 = 0");
  schema::TQ3DataSet& ds = rows.Open();
  if (const schema::TField* f = ds.FindField("BRQ_NOTE")) notesMaxLength_ = f->Size();
  rows.Close();
}

const std::string& TBookingRequest::requestNotes() const { return entity_->BRQ_NOTE(); }

domain::TResourceDiarys& TBookingRequest::resourceDiarys() {
  // Built on first use and then kept, so repeated day lookups go through the same diary object.
  // The request owns it; callers get a reference.
  if (!diaries_) diaries_ = std::make_unique<TServerResourceDiarys>(session_, "RES");
  return *diaries_;
}

// The logon is compared without regard to ASCII case. When the user row cannot be read, both
// lookups give empty text and so does the method.
std::string TBookingRequest::getUserName() {
  bool found = false;
  const int32_t usr = entity_->BRQ_USR_ID();
  if (core::UpperAscii(ReadText(session_, "USR", usr, "USR_LOGON", found)) == "DEFAULT")
    return entity_->BRQ_LOGON();
  return ReadText(session_, "USR", usr, "USR_FULLNAME", found);
}

bool TBookingRequest::canIEditChargeRates() {
  return session_.HasRequiredFunctionalAccess("BKRQEditChargeRates", "Write", 1002, false);
}
bool TBookingRequest::canISeeChargeRates() {
  return session_.HasRequiredFunctionalAccess("BKRQEditChargeRates", "View", 1002, false);
}
bool TBookingRequest::canISeetimes() {
  return session_.HasRequiredFunctionalAccess("BKRQTimes", "View", 1002, false);
}
bool TBookingRequest::canIEdittimes() {
  return session_.HasRequiredFunctionalAccess("BKRQTimes", "Edit", 1002, false);
}
bool TBookingRequest::CanIEditTimesFull() {
  return session_.HasRequiredFunctionalAccess("BKRQTimes", "Full", 1002, false);
}

// ---------------------------------------------------------------- the lines

void TBookingRequest::ReadLines() {
  lines_.clear();
  for (const auto& stored : Lines()) {
    std::unique_ptr<TBookingRequestRequestLine> line =
        TBookingRequestRequestLine::createFromBooking(*this, session_, *stored, true);
    // The snapshot is taken before the line can be edited and before it is moved into lines_.
    // MergeLines compares against it to leave untouched rows unwritten.
    readLines_.push_back({line->values(), line->additionalFields()});
    lines_.push_back(std::move(line));
  }
  current_ = lines_.empty() ? -1 : 0;
}

// The pointer is borrowed from lines_ and dangles once that line is removed.
TBookingRequestRequestLine* TBookingRequest::currentLine() {
  return current_ >= 0 && current_ < lineCount() ? lines_[current_].get() : nullptr;
}

void TBookingRequest::setCurrentIndex(int32_t index) {
  if (index < 0 || index >= lineCount())
    throw entity::EEntityError("No request line " + std::to_string(index));
  current_ = index;
}

// The list holds pointers, so the returned reference stays good when later lines make the vector
// grow; it ends when the line itself is removed.
TBookingRequestRequestLine& TBookingRequest::Append(
    std::unique_ptr<TBookingRequestRequestLine> line) {
  lines_.push_back(std::move(line));
  current_ = lineCount() - 1;
  return *lines_.back();
}

TBookingRequestRequestLine& TBookingRequest::addCreation() {
  TBookingRequestRequestLine& line =
      Append(TBookingRequestRequestLine::createBlank(*this, session_));
  RRequestLineValues& v = line.mutableValues();
  if (linkedTable_ == "RES") v.RES_ID = linkedId_;
  if (linkedTable_ == "JAS") {
    v.JAS_ID = linkedId_;
    // A job assignment also fixes the job: linked to assignment 7 of job 3, the line gets JAS_ID 7
    // and JOB_ID 3.
    v.JOB_ID = JobOfAssignment(session_, linkedId_);
  }
  if (linkedTable_ == "JOB") v.JOB_ID = linkedId_;
  return line;
}

void TBookingRequest::RequireNotInRequest(int32_t bkgId) const {
  // A line already names the booking, or the booking is itself one of the
  // request's lines (a request line is changed by editing it, never by a
  // deletion line of its own request).
  for (const auto& line : lines_)
    if (line->ORGI_ID() == bkgId || (bkgId > 0 && line->BKG_ID() == bkgId))
      throw entity::EEntityError("Already requesting a change to this booking");
}

TBookingRequestRequestLine& TBookingRequest::addDeletion(domain::TBooking& booking) {
  // Checked before the line is built, so a refusal leaves the list as it was.
  RequireNotInRequest(booking.getId());
  std::unique_ptr<TBookingRequestRequestLine> line =
      TBookingRequestRequestLine::createFromBooking(*this, session_, booking, false);
  RRequestLineValues& v = line->mutableValues();
  // Id 0 makes MergeLines create a new row for the line, while ORGI_ID points at the live booking.
  // For booking 50 the line has ID 0, Deleted 1 and ORGI_ID 50.
  v.ID = 0;
  v.STATUS = "R";
  v.Deleted = 1;
  v.ORGI_ID = booking.getId();
  return Append(std::move(line));
}

TBookingRequestRequestLine& TBookingRequest::addAmmendment(domain::TBooking& booking) {
  // The deletion line goes first: its duplicate check refuses the whole amendment before the
  // creation line exists. The creation line is added last and so becomes the current line.
  addDeletion(booking);
  std::unique_ptr<TBookingRequestRequestLine> line =
      TBookingRequestRequestLine::createFromBooking(*this, session_, booking, false);
  RRequestLineValues& v = line->mutableValues();
  v.ID = 0;
  v.STATUS = "R";
  v.Deleted = 0;
  // The creation line names no existing booking; the link to the old one is held by the deletion
  // line alone.
  v.ORGI_ID = 0;
  return Append(std::move(line));
}

TBookingRequestRequestLine& TBookingRequest::addRollForward(domain::TBooking& booking,
                                                            int32_t daysOffset) {
  // RequireNotInRequest is not called: the source booking is left alone, so it may be rolled
  // forward several times in one request.
  std::unique_ptr<TBookingRequestRequestLine> made =
      TBookingRequestRequestLine::createFromBooking(*this, session_, booking, false);
  RRequestLineValues& v = made->mutableValues();
  v.ID = 0;
  v.STATUS = "R";
  v.Deleted = 0;
  v.ORGI_ID = 0;
  // Appended before its dates are moved, because updateRequestLine finds a line's prompt number
  // from its place in lines_.
  TBookingRequestRequestLine& line = Append(std::move(made));
  line.setwasRollForward(1);
  // Dates count whole days with the time as the fraction, so the time of day survives: 45000.25
  // moved by 7 becomes 45007.25.
  line.setBKG_START(line.BKG_START() + daysOffset);
  line.setBKG_END(line.BKG_END() + daysOffset);
  // The copy carries the source booking's job and assignment, so it is pointed at this request's
  // own link. Under a job link the assignment is cleared too, as the copied one may belong to
  // another job. Under a resource link the copied values stay.
  if (linkedTable_ == "JAS") {
    line.mutableValues().JOB_ID = JobOfAssignment(session_, linkedId_);
    line.mutableValues().JAS_ID = linkedId_;
  } else if (linkedTable_ == "JOB") {
    line.mutableValues().JOB_ID = linkedId_;
    line.mutableValues().JAS_ID = 0;
  }
  return line;
}

TBookingRequestRequestLine& TBookingRequest::addDuplicateCurrentLine() {
  TBookingRequestRequestLine* current = currentLine();
  if (current == nullptr) throw entity::EEntityError("No request line to duplicate");
  // A second deletion line would name the same booking twice, which RequireNotInRequest forbids.
  if (current->BKG_DELETED() == 1)
    throw entity::EEntityError("Can only duplicate creation requests");
  std::unique_ptr<TBookingRequestRequestLine> copy =
      TBookingRequestRequestLine::createCopy(*current);
  // Without this the copy would carry the original's id, and MergeLines would write both lines
  // over one stored row.
  copy->setID(0);
  return Append(std::move(copy));
}

// Changes the list in memory; a stored line's row is taken out by MergeLines at the next save.
void TBookingRequest::removeCurrentLine() {
  if (currentLine() == nullptr) return;
  lines_.erase(lines_.begin() + current_);
  // Removing the last of three lines moves the index from 2 to 1, and removing a sole line gives
  // -1. After a removal further up, the index stays and names the line that followed.
  if (current_ >= lineCount()) current_ = lineCount() - 1;
}

void TBookingRequest::updateRequestLine(TBookingRequestRequestLine& line) {
  // A deletion line keeps the values of the booking it names.
  if (line.BKG_DELETED() == 1) return;
  RRequestLineValues& v = line.mutableValues();
  // Zero means the end is missing. The other end's day is used, from 0.01 (00:14:24) to 0.99
  // (23:45:36) of it: an end of 45000.75 alone gives a start of 45000.01.
  if (v.Start == 0 && v.End != 0) v.Start = std::floor(v.End) + 0.01;
  if (v.End == 0 && v.Start != 0) v.End = std::floor(v.Start) + 0.99;
  if (!askThroughPrompts_ || v.Start == 0 || v.End == 0 || v.RES_ID == 0) return;

  domain::TResourceDiarys& diaries = resourceDiarys();
  // The first and last day of the range decide whether to ask; days between them are not looked up
  // here.
  const bool startWorks = diaries.getDay(v.RES_ID, std::floor(v.Start)).fWorkingTime > 0;
  const bool endWorks = diaries.getDay(v.RES_ID, std::floor(v.End)).fWorkingTime > 0;
  if (startWorks && endWorks) {
    // Clearing the flag drops an earlier consent, so moving the line to a non-working day later
    // asks again.
    v.NonWork = 0;
  } else if (v.NonWork == 0) {
    // The question travels as a prompt: asked on the first round, answered
    // when the client sends the request again, which builds its lines
    // again in the same order, so the line's place names its answer.
    const core::TDateTime day = startWorks ? v.End : v.Start;
    // The prompt number is this place plus one, so the third line asks under 3. Changing the order
    // in which lines are built would attach answers to the wrong lines.
    int32_t place = 0;
    while (place < lineCount() && lines_[place].get() != &line) ++place;
    entity::IKOPromptRef prompt = entity::GetPromptHandler()->AskUser(
        "BookingRequest", "Note",
        line.RES_DESCR() + " is not available for work on " +
            core::FormatDateTime("dd/mm/yyyy", std::floor(day)) +
            ". Do you want to book non-working days?",
        "yesno", "BRQNONWORK", place + 1);
    // Until the question is answered, the line keeps its time, loading and costs as they are.
    if (!prompt->Handled()) return;
    // An answer other than "yes" leaves the flag at 0, and the recalculation below still runs with
    // it.
    v.NonWork = prompt->Answer() == "yes" ? 1 : 0;
  }
  RecalculateFromDays(line);
}

// The line cut into its days by its resource's diary on an unsaved BKG row
// (cancelled, never posted), and its time, loading, costs and rates taken
// from them.
void TBookingRequest::RecalculateFromDays(TBookingRequestRequestLine& line) {
  RRequestLineValues& v = line.mutableValues();
  // Matches no stored row, so the appended row is the dataset's only one and no existing booking
  // is touched.
  entity::TRowQuery rows(session_, "BKG", "1 = 0");
  schema::TQ3DataSet& row = rows.Open();
  try {
    row.Append();
    const auto num = [&](const char* column, double value) {
      // Columns that this database does not have are skipped rather than raising an error.
      if (schema::TField* f = row.FindField(column)) f->SetAsFloat(value);
    };
    const auto text = [&](const char* column, const std::string& value) {
      if (schema::TField* f = row.FindField(column)) f->SetAsString(value);
    };
    num("BKG_START", v.Start);
    num("BKG_END", v.End);
    num("BKG_RES_ID", v.RES_ID);
    num("BKG_JOB_ID", v.JOB_ID);
    num("BKG_JAS_ID", v.JAS_ID);
    num("BKG_LOADING", v.LOADING);
    num("BKG_TIME", v.TIME);
    num("BKG_FIXEDTIME", v.FixedTime);
    num("BKG_NON_WORK", v.NonWork);
    num("BKG_NON_DIARY", v.NonDiary);
    num("BKG_RATE1", v.Rate1);
    num("BKG_RATE2", v.Rate2);
    text("BKG_CUSTOM_RATE", v.CUSTOM_RATE);
    text("BKG_CUR_CODE1", v.CUR_CODE1);
    text("BKG_CUR_CODE2", v.CUR_CODE2);
    // The days are built from what the row holds, so the inputs above must be set first.
    // updateBookingfrom then puts the days' results on the row, where they are read back.
    const ArrayOfSbkInfo days = SessionSubBookingCreator(session_).constructSubBookings(row);
    updateBookingfrom(row, days);
    const auto read = [&](const char* column, double fallback) {
      // A missing or null column keeps the line's present value instead of turning it into zero.
      const schema::TField* f = row.FindField(column);
      return f == nullptr || f->IsNull() ? fallback : f->AsFloat();
    };
    v.TIME = read("BKG_TIME", v.TIME);
    v.LOADING = read("BKG_LOADING", v.LOADING);
    v.Cost1 = read("BKG_COST1", v.Cost1);
    v.Cost2 = read("BKG_COST2", v.Cost2);
    v.Rate1 = read("BKG_RATE1", v.Rate1);
    v.Rate2 = read("BKG_RATE2", v.Rate2);
    row.Cancel();
  } catch (...) {
    // The failure may come before the append has taken effect or during the edit, so the row is
    // cancelled only when it is not already back in browse state.
    if (row.State() != schema::dsBrowse) row.Cancel();
    rows.Close();
    throw;
  }
  rows.Close();
}

// ---------------------------------------------------------------- storing

void TBookingRequest::SaveRequestRow(const std::string& stat) {
  // The three links are cleared first, so the row ends up with just what linkedTable_ calls for; a
  // job assignment also brings its job.
  entity_->setJobID(0);
  entity_->setJasID(0);
  entity_->setResID(0);
  if (linkedTable_ == "JOB") entity_->setJobID(linkedId_);
  if (linkedTable_ == "JAS" && session_.FieldExists("BRQ", "BRQ_JAS_ID")) {
    entity_->setJasID(linkedId_);
    entity_->setJobID(JobOfAssignment(session_, linkedId_));
  }
  if (linkedTable_ == "RES") entity_->setResID(linkedId_);
  // Set just when empty, so a later save by someone else does not replace the requester.
  if (entity_->BRQ_USR_ID() == 0) entity_->setUsrID(session_.GetUserID());
  entity_->setStatus(stat);
  entity_->storeToRepository(false);
  // A new request gets its id from the store, so it can be copied only afterwards.
  requestId_ = entity_->getId();
}

// Brings the entity's stored lines into step with lines_ in memory: removed lines are popped,
// changed ones overwritten, new ones added. The rows themselves are written by the entity's later
// store.
bool TBookingRequest::MergeLines() {
  bool changed = false;
  const std::shared_ptr<entity::IKovaniEntityCollection> items = entity_->GetBookingRequestLines();
  // Stored lines no longer in the list are taken out; their rows go with
  // the store.
  for (int32_t i = items->getCount() - 1; i >= 0; --i) {
    std::shared_ptr<domain::TBooking> item = domain::TBooking::getBooking(items->getItem(i));
    // Items with another status, such as ghost bookings, are not request lines and must not be
    // taken out for being absent from lines_.
    if (!item || item->getAttributeValue("BKG_STATUS").AsString() != "R") continue;
    const bool kept = std::any_of(lines_.begin(), lines_.end(),
                                  [&](const auto& l) { return l->BKG_ID() == item->getId(); });
    if (!kept) {
      items->popEntity(i, true);
      changed = true;
    }
  }
  for (const auto& line : lines_) {
    std::shared_ptr<domain::TBooking> row;
    if (line->BKG_ID() > 0) {
      for (int32_t i = 0; i < items->getCount() && !row; ++i) {
        std::shared_ptr<domain::TBooking> item = domain::TBooking::getBooking(items->getItem(i));
        if (item && item->getId() == line->BKG_ID()) row = item;
      }
      if (!row)
        throw entity::EEntityError("Assertion failure: request line " +
                                   std::to_string(line->BKG_ID()) + " is not stored");
      // Both the row values and the additional fields must match a snapshot; an edit to an
      // additional field alone still causes a write.
      const bool unchanged = std::any_of(readLines_.begin(), readLines_.end(), [&](const auto& r) {
        return r.values == line->values() && SameFields(r.fields, line->additionalFields());
      });
      if (unchanged) continue;
    } else {
      row = domain::TBooking::getBooking(domain::TBooking::getNewBooking());
      row->setId(0);
      row->setAttributeValue("BKG_GHOST", core::Variant(std::string()), false);
      items->addEntity(row);
      // Pairs the line with its row so that the id given by the store can be handed back. The line
      // pointer is not owned, so the line must stay in lines_ until then.
      newRows_.push_back({line.get(), row});
    }
    line->CopyTo(*row);
    // Set after CopyTo so that nothing it writes can replace the link to the original booking or
    // the request-line status.
    row->setAttributeValue("BKG_BKG_ID", core::Variant(line->ORGI_ID()), false);
    row->setAttributeValue("BKG_STATUS", core::Variant(std::string("R")), false);
    changed = true;
  }
  // Marks the request for storing even when its own columns are unchanged and just the lines
  // differ.
  if (changed) entity_->setRepositoryDirty(true);
  return changed;
}

void TBookingRequest::saveRequestToStatus(const std::string& stat, const std::string& notes) {
  // Only the waiting statuses are stored here: a confirmed, ghosted or
  // rejected request gets its bookings, ghosts or logged copy from its own
  // decision, and a row merely marked so would have none of them.
  if (stat != "S" && stat != "E")
    throw entity::EEntityError("A booking request can only be saved as submitted (S) or on "
                               "hold (E), not as \"" + stat + "\"");
  // The last argument has the lines validated for "E" as well, where otherwise a submission alone
  // is checked.
  StoreWaiting(TBrqOperation::StoreWaiting, stat, notes, true);
}

void TBookingRequest::deleteRequest() {
  // A request not yet stored has no rows to delete.
  if (requestId_ <= 0) return;
  // Inside a caller's transaction the deletion joins it, and the caller decides whether it is
  // committed.
  const bool own = !session_.GetInTransaction();
  entity::RunInOwnTransaction(
      session_, own,
      [&] {
        // Ids are collected first and acted on afterwards, so BKG is not changed while the query
        // is still reading it.
        std::vector<int32_t> remove, release;
        EachRowWhere(session_, "BKG", "BKG_BRQ_ID = _PRM(" + std::to_string(requestId_) + ",i)",
                     [&](schema::TQ3DataSet& row) {
                       const std::string status = row.FieldByName("BKG_STATUS").AsString();
                       const std::string ghost = row.FieldByName("BKG_GHOST").AsString();
                       // Lines and ghost bookings are the request's own; a
                       // live booking it names is only held by it.
                       (status == "R" || ghost == "G" ? remove : release)
                           .push_back(row.FieldByName("BKG_ID").AsInteger());
                     });
        for (int32_t id : remove) domain::TBooking::findEntity(id)->deleteFromRepository(false);
        for (int32_t id : release) {
          std::shared_ptr<entity::IKovaniTableEntity> booking = domain::TBooking::findEntity(id);
          // The store writes the booking as read here: one another session
          // changed since is refused (and the delete with it), not written
          // over.
          if (auto* table = dynamic_cast<entity::TTableEntity*>(booking->getImplementingObject()))
            table->SetCheckReadVersion(true);
          booking->setAttributeValue("BKG_BRQ_ID", core::Variant(int32_t{0}), false);
          // Just the mark "D" is turned back to "C"; a booking with another mark keeps it and
          // loses only its link to the request.
          if (booking->getAttributeValue("BKG_GHOST").AsString() == "D")
            booking->setAttributeValue("BKG_GHOST", core::Variant(std::string("C")), false);
          booking->storeToRepository(false);
        }
        bool stored = false;
        EachRowWhere(session_, "BRQ", "BRQ_ID = _PRM(" + std::to_string(requestId_) + ",i)",
                     [&](schema::TQ3DataSet&) { stored = true; });
        // When the request row is already gone, the clean-up of its bookings above still stands.
        if (stored) {
          auto row = domain::TBookingRequestEntity::findEntity(requestId_);
          if (auto request = domain::TBookingRequestEntity::getBookingRequest(row))
            request->GetBookingRequestLines()->clear();
          row->deleteFromRepository(false);
        }
      },
      "TBookingRequest.deleteRequest: Rolling back", [] {});
}

// Returns the built statement without running it; the caller owns it and can add its own
// conditions.
std::unique_ptr<sql::Tq3SQL> TBookingRequest::getBookingSql() {
  std::unique_ptr<sql::Tq3SQL> select = session_.GetSQLObject();
  select->AddSQLTableandAllFields("BKG", "", false, "", false, "", "");
  const bool jas = session_.TableExists("JAS");
  // Every booking has its resource and job; its job assignment, company
  // and booking type are optional, so those joins keep a booking without
  // them.
  for (const char* table : {"RES", "JOB", "JAS", "CMP", "BTY"}) {
    const std::string code(table);
    if (code == "JAS" && !jas) continue;
    select->AddSQLTableandAllFields(code, code, false, "", false, "", "");
    // Column names follow the table code: "RES" joins BKG_RES_ID to RES_ID. The inner joins drop a
    // booking whose resource or job row is missing.
    select->AddSQLJoin("BKG", "BKG_" + code + "_ID", code, code + "_ID",
                       code == "RES" || code == "JOB" ? sql::sjInner : sql::sjLeftOuter);
  }
  return select;
}

}  // namespace kov::bookings
