/*
 * Turns SQL text, optionally a batch with marker statements, into calls on a driver subclass that
 * prepares, opens, executes and closes. Callers fill the SQL lines and parameters directly or from
 * an SQL object; Open, ExecSQL and Close then copy a statement into the driver's internal text and
 * run it. What Open stores to run later stays in the query until Close takes it. At the end of its
 * use a query goes back to its session's cache, emptied for the next borrower, or is destroyed.
 */
#include "sql/query.h"

#include <atomic>
#include <unordered_set>

#include "core/log/core_log.h"
#include "core/stream/stream.h"
#include "core/sync/scope_guard.h"
#include "core/text/sql_text.h"
#include "core/text/string_utils.h"
#include "sql/data_layer_settings.h"
#include "sql/database.h"
#include "sql/sql_object.h"
#include "sql/statement_split.h"

namespace kov::sql {

namespace {

// The markers are compared with a whole cut piece, case included; a piece spelled differently is
// handled as SQL.
constexpr const char* kBeforeOpen = ">>BEFOREOPEN";
constexpr const char* kOpen = ">>OPEN";
constexpr const char* kAfterClose = ">>AFTERCLOSE";

// Atomic, and logged from the result of the increment or decrement itself, so queries made on
// several threads each log their own step.
std::atomic<int32_t> gQueryCounter{0};

void LogQueryCount(int32_t count) {
  core::Log("Queries in existence = " + std::to_string(count));
}

}  // namespace

Tq3Query::Tq3Query(TQ3Database* Database) : fDataBase(Database) {
  LogQueryCount(++gQueryCounter);
}

Tq3Query::~Tq3Query() { LogQueryCount(--gQueryCounter); }

int32_t Tq3Query::QueryCounter() { return gQueryCounter; }

bool Tq3Query::RetrieveAllDataOnOpen() { return DataLayerSettings().ForceRetrieveAll; }

void Tq3Query::RetrieveAll() {
  core::TDataSet& ds = DS();
  // Past the last row everything has been fetched, and an empty result has
  // no row to come back to (asking for its bookmark fails).
  if (ds.Eof()) return;
  // Last moves the cursor, so the current row must be marked beforehand to return to it.
  const core::TBookmark mark = ds.GetBookmark();
  ds.Last();
  ds.GotoBookmark(mark);
}

std::string Tq3Query::ReformatParams(const std::string& StandardFormatParamsSQL) {
  return StandardFormatParamsSQL;
}

std::string Tq3Query::ParameterQuotedStr(const std::string& Str) { return core::QuotedStr(Str); }

std::string Tq3Query::formatParam(const std::string& ParamName) { return ":" + ParamName; }

void Tq3Query::SetInternalStatement(const std::string& statement) {
  core::TStringList& internal = GetInternalSQL();
  internal.Clear();
  internal.Add(statement);
}

// Parameters are assigned after the internal text is set and before the driver opens it.
void Tq3Query::OpenInternal() {
  AssignInternalParameters();
  DoOpen();
}

// Cuts the text piece by piece, with mode deciding what happens to each. For ">>BEFOREOPEN; A;
// >>OPEN; M; >>AFTERCLOSE; D;" A is executed, M is opened and ends the loop, and D is kept for
// Close. Without markers the mode starts at openNext, so of "M; D;" M is opened and D kept.
void Tq3Query::Open() {
  if (GetPrepared()) {
    DoOpen();
    return;
  }
  fCloseSQL.Clear();
  const std::string text = fSQLStrings.Text();
  enum { openNext, beforeOpen, opened } mode = openNext;
  bool anyPiece = false;
  size_t pos = 0;
  std::string piece;
  while (CutStatement(text, pos, piece)) {
    anyPiece = true;
    if (piece == kBeforeOpen) {
      mode = beforeOpen;
    } else if (piece == kOpen) {
      mode = openNext;
    } else if (mode == beforeOpen) {
      SetInternalStatement(piece);
      AssignInternalParameters();
      DoExecSQL();
    } else {
      SetInternalStatement(piece);
      OpenInternal();
      mode = opened;
      break;
    }
  }

  if (mode == openNext) {
    // A text without ";" is one statement. After the open marker, a main
    // query that lacks its ";" is the rest of the text; the markers and the
    // statements already run are not handed to the driver again.
    const std::string statement = anyPiece ? text.substr(pos) : text;
    // Blank text after the open marker is refused here; a text from which no piece was cut skips
    // this check and goes to the driver as it is.
    if (anyPiece && core::Trim(statement).empty())
      throw Exception("The query batch has no statement after " + std::string(kOpen));
    SetInternalStatement(statement);
    OpenInternal();
    if (RetrieveAllDataOnOpen()) RetrieveAll();
  } else if (mode == opened) {
    // The look-ahead uses a copy of the position, so a next piece that is not the marker remains
    // part of the kept text.
    size_t after = pos;
    if (CutStatement(text, after, piece) && piece == kAfterClose) pos = after;
    fCloseSQL.SetText(text.substr(pos));
  }
}

void Tq3Query::Close() {
  DoClose();
  // The kept text is copied and cleared before it runs, so a statement that throws is not run
  // again by a later Close.
  const std::string text = fCloseSQL.Text();
  fCloseSQL.Clear();
  size_t pos = 0;
  std::string piece;
  while (CutStatement(text, pos, piece)) {
    SetInternalStatement(piece);
    DoExecSQL();
  }
  if (!GetPrepared()) fParams.Clear();
  if (Batchingsupported()) BatchCancelDS();
}

int32_t Tq3Query::ExecSQL() {
  // The destructor resets the flag even when the driver throws, so exec mode cannot outlast this
  // call.
  struct ExecModeOn {
    bool& flag;
    explicit ExecModeOn(bool& f) : flag(f) { flag = true; }
    ~ExecModeOn() { flag = false; }
  } execMode(fExecMode);
  // The lines are passed on whole: batch markers are not interpreted here.
  GetInternalSQL().Assign(fSQLStrings);
  AssignInternalParameters();
  return DoExecSQL();
}

void Tq3Query::AutoGenerateParameters(const Tq3SQL& SqlObject) {
  const core::TParams& source = SqlObject.Params();
  // The name keys of the parameters held: a name whose key none of them
  // has is new and is made without a scan of them all (a statement with a
  // long ID list carries a thousand parameters).
  std::unordered_set<int32_t> heldKeys;
  // Sized for the case that no name is shared, so the inserts below need no rehash.
  heldKeys.reserve(static_cast<size_t>(fParams.Count() + source.Count()));
  for (int32_t i = 0; i < fParams.Count(); ++i) heldKeys.insert(fParams[i].NameKey());
  for (int32_t i = 0; i < source.Count(); ++i) {
    const auto quiet = core::DontShowExceptions();
    const core::TParam& from = source[i];
    // A held key only makes a match possible; the lookup by name decides, and null leads to a new
    // parameter.
    core::TParam* to =
        heldKeys.contains(from.NameKey()) ? fParams.FindParam(from.Name()) : nullptr;
    if (!to) {
      to = &fParams.CreateParam(core::ftUnknown, from.Name(), from.NameKey(), core::ptInput);
      // Recorded at once, so a repeated name later in the source updates this parameter instead of
      // creating a second.
      heldKeys.insert(to->NameKey());
    }
    // A new parameter starts as ftUnknown and takes the source's type here, as does one already
    // held.
    to->SetValue(from.Value());
    to->SetDataType(from.DataType());
  }
  const std::vector<TDateTime>& dates = SqlObject.FnParamDates();
  for (size_t i = 0; i < dates.size(); ++i) {
    const std::string name = "fnpDate" + std::to_string(i);
    core::TParam* to = fParams.FindParam(name);
    if (!to) to = &fParams.CreateParam(core::ftDate, name, core::ptInput);
    to->SetDataType(core::ftDate);
    to->SetValue(core::Variant::Date(dates[i]));
  }
}

// The text is rendered before the parameters are copied, so any that rendering adds are included.
// Parameters already in the query are not cleared, only overwritten where names match.
void Tq3Query::GenerateSQLFromSqlObject(Tq3SQL& SqlObject) {
  fSQLStrings.Clear();
  fSQLStrings.Add(ReformatParams(SqlObject.SQL()));
  AutoGenerateParameters(SqlObject);
}

void Tq3Query::RunFromFile(const std::string& FileName, const std::string& ExtraCondition) {
  core::TFileStream file(FileName, core::fmOpenRead);
  if (!fDataBase) throw Exception("The query is not bound to a database session");
  const std::unique_ptr<Tq3SQL> sqlObject = fDataBase->GetSQLObject();
  sqlObject->ReadFromStream(file);
  // The condition must be extended before the text is generated from the object.
  sqlObject->SetCondition(core::SQLAnd(sqlObject->Condition(), ExtraCondition));
  GenerateSQLFromSqlObject(*sqlObject);
  Open();
}

void Tq3Query::AddParameter(const std::string& Name, core::TFieldType DataType,
                            int32_t DataSize) {
  fSQLStrings.Add(AddParameterGetSQLToAdd(Name, DataType, DataSize));
}

std::string Tq3Query::AddParameterGetSQLToAdd(const std::string& Name, core::TFieldType DataType,
                                              int32_t DataSize) {
  core::TParam& param = fParams.CreateParam(DataType, Name, core::ptInput);
  if (DataType == core::ftString && DataSize > 0) param.SetSize(DataSize);
  return formatParam(Name);
}

TQueryReturn::~TQueryReturn() {
  try {
    // The move empties the borrower's own pointer, which this class refers to, so the query is out
    // of reach afterwards.
    Tq3Query::FreeToCache(std::move(fQuery));
  } catch (const std::exception& e) {
    core::Log(std::string("Query could not be returned to the cache: ") + e.what());
  }
}

void Tq3Query::FreeToCache(std::unique_ptr<Tq3Query> Query) {
  if (!Query) return;
  // The raw pointer is taken first because passing Query on empties it, while the call still needs
  // the object.
  Tq3Query* query = Query.get();
  query->DoFreeToCache(std::move(Query));
}

void Tq3Query::DoFreeToCache(std::unique_ptr<Tq3Query> Self) {
  core::Log("Attemping Free Query To Cache");
  if (fDataBase && fDataBase->AddQueryToCache(Self)) {
    // The cache owns the query now; it is made ready for its next user.
    try {
      // Unpreparing comes before Close, which keeps the parameters of a query that is still
      // prepared. A failure here does not stop the rest of the clean-up.
      UnPrepare();
    } catch (const std::exception&) {
    }
    Close();
    SetUniDirectional(false);
    fSQLStrings.Clear();
    core::Log("Query Added To Cache");
    return;
  }
  core::Log("Cache Full Freeing Query");
  // Self, and with it this query, is freed on return.
}

}  // namespace kov::sql
