// A table's security logic texts as SQL conditions: the logic is copied by
// the security logic interpreter with each field reference replaced by the
// SQL that reaches it from the current row. Also the line lists of warnings
// and errors in their semicolon text form.

#include <exception>
#include <memory>
#include <utility>

#include "core/log/core_log.h"
#include "core/logic/logic_interpreter.h"
#include "core/text/sql_text.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "schema/text_compare.h"

namespace kov::schema {

namespace {

TApplicationNameFn& ApplicationNameFn() {
  static TApplicationNameFn fn;
  return fn;
}

// The start of a sub-query reached from the current row or from the user's
// own records.
// Meets no comparison, so a reference that leads nowhere grants nothing.
constexpr const char* kNoValue = "NULL";

struct SubQueryStart {
  std::string from;
  std::string where;
  TTableInfo* table = nullptr;
  std::string prefix;
  size_t next = 0;
  bool walk = true;
};

}  // namespace

void SetApplicationNameFn(TApplicationNameFn fn) { ApplicationNameFn() = std::move(fn); }

std::string GetApplicationName() { return ApplicationNameFn() ? ApplicationNameFn()() : std::string(); }

std::string SLToSCSep(const core::TStringList& SL) {
  std::string out;
  for (int32_t i = 0; i < SL.Count(); ++i) out += SL[i] + ";";
  return out;
}

void SCSepToSL(const std::string& Str, core::TStringList& SL) {
  SL.Clear();
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < Str.size(); ++i) {
    if (Str[i] == '\'') quoted = !quoted;
    if (Str[i] == ';' && !quoted) {
      SL.Add(std::string_view(Str).substr(start, i - start));
      start = i + 1;
    }
  }
}

bool TTableInfo::HasReadSecurity() const {
  return !fReadSecurityLogic.empty() || fReadSecurityErrors.Count() > 0;
}

void TTableInfo::SetSecurityLogic(core::TSecurity Security, const std::string& LogicString) {
  if (Security.Contains(core::scRead)) SetReadSecurityLogic(LogicString);
  if (Security.Contains(core::scUpdate)) SetUpdateSecurityLogic(LogicString);
  if (Security.Contains(core::scInsert)) SetAppendSecurityLogic(LogicString);
  if (Security.Contains(core::scDelete)) SetDeleteSecurityLogic(LogicString);
}

// A text that does not parse or fails while running gives a condition no
// row meets, so a broken logic never opens a table.
std::string TTableInfo::ConvertLogicToSQL(const std::string& LogicString) {
  try {
    std::unique_ptr<core::ILogicInterpreter> slp = core::CreateLogicInterpreter();
    slp->SetSource(LogicString);
    slp->SetGetFieldSubQueryFn(
        [this](const core::TStringList& Chain) { return GetSubQueryFn(Chain); });
    slp->SetAlwaysTrueEval(true);
    // Only the text is wanted: every reference reads as null, so the errors
    // left are faults of the logic itself.
    slp->SetGetFieldValueFn([](const core::TStringList&) { return core::Variant::Null(); });
    slp->Execute();
    if (slp->ErrorCount() == 0) return slp->getOutputString();
    core::log().write("The security logic of table " + fTableName +
                      " does not run: " + slp->GetFullErrorMessage());
  } catch (const std::exception& e) {
    core::log().write("The security logic of table " + fTableName + " does not run: " + e.what());
  }
  return kDenyAllCondition;
}

std::string TTableInfo::GetReadSecuritySQL() { return ConvertLogicToSQL(fReadSecurityLogic); }
std::string TTableInfo::GetAppendSecuritySQL() { return ConvertLogicToSQL(fAppendSecurityLogic); }
std::string TTableInfo::GetUpdateSecuritySQL() { return ConvertLogicToSQL(fUpdateSecurityLogic); }
std::string TTableInfo::GetDeleteSecuritySQL() { return ConvertLogicToSQL(fDeleteSecurityLogic); }

std::string TTableInfo::GetSubQueryFn(const core::TStringList& Chain) {
  if (Chain.Count() == 0) return std::string();
  const std::string& first = Chain[0];
  // The values before a change ("Original.", from the update macros) are
  // what the database holds: in SQL the path goes on from the row itself.
  if (Chain.Count() > 1 && SameText(first, "Original")) {
    core::TStringList rest;
    for (int32_t i = 1; i < Chain.Count(); ++i) rest.Add(Chain[i]);
    return GetSubQueryFn(rest);
  }
  if (Chain.Count() == 1) {
    if (SameText(first, "ApplicationName"))
      return core::QuotedStr(GetApplicationName());
    if (GetFunctionFieldInfo(first)) return "_FN( " + first + ", " + fTableName + ", BaseAlias)";
    return first;
  }
  ITableRecordAccess* access = RecordAccess();
  auto table = [this](const std::string& name) {
    return fOwningStructure ? fOwningStructure->GetTableInfo(name) : nullptr;
  };
  // The user's or a resource's own row, the walk going on at chain element `next`.
  auto user = [&](size_t next) -> SubQueryStart {
    return {"USR U1", "U1.USR_ID = " + std::to_string(access ? access->GetUserID() : 0),
            table("USR"), "U1.", next};
  };
  auto resource = [&](int32_t resID, size_t next) -> SubQueryStart {
    return {"RES R1", "R1.RES_ID = " + std::to_string(resID), table("RES"), "R1.", next};
  };
  SubQueryStart s;
  if (SameText(first, "CurrentUser")) {
    s = user(1);
  } else if (SameText(first, "CurrentResource")) {
    s = resource(access ? access->GetResID() : 0, 1);
  } else if (SameText(first, "OwnLine")) {
    const std::string& second = Chain[1];
    if (SameText(second, "RES"))
      s = resource(access ? access->GetResID() : 0, 2);
    else if (SameText(second, "ORIGINATOR"))
      s = resource(access ? access->GetOriginatorID() : 0, 2);
    else if (SameText(second, "USR"))
      s = user(2);
    else
      s.walk = false;
  } else {
    s = {"", "", this, "", 0};
  }
  // An own-line path from nowhere reaches no value.
  if (!s.walk) return kNoValue;
  const size_t last = static_cast<size_t>(Chain.Count()) - 1;
  for (size_t n = s.next; s.table && n < last; ++n) {
    const std::string& element = Chain[static_cast<int32_t>(n)];
    const std::string tn = std::to_string(n);
    TTableInfo& current = *s.table;
    for (int32_t f = 0; f < current.FieldCount(); ++f) {
      TTableFieldInfo& field = *current.Field(f);
      const TFieldLink* link = nullptr;
      for (const auto& l : field.Links())
        if (SameText(l->LinkTable(), element) || SameText(l->LinkName(), element)) {
          link = l.get();
          break;
        }
      if (link) {
        if (n != 0) s.where += " and ";
        s.where += s.prefix + field.FieldName() + " = ";
        s.table = table(link->LinkTable());
        // A link to a table the structure does not hold reaches no value.
        if (!s.table) return kNoValue;
        s.from += (n == 0 ? "" : ", ") + s.table->TableName() + " T" + tn + " ";
        s.prefix = "T" + tn + ".";
        s.where += s.prefix + link->LinkField() + " ";
        break;
      }
      if (SameText(field.FieldName(), element) && !field.GetMultiValueTable().empty()) {
        const std::string& L = field.MultiValueLinkTable();
        const std::string M = field.GetMultiValueTable();
        const std::string& C = current.TableName();
        const std::string hst = "Hst" + tn;
        if (!s.from.empty()) s.from += ", ";
        s.from += L + " " + hst + "," + M + " T" + tn;
        if (n != 0) s.where += " and ";
        s.where += "(" + s.prefix + C + "_ID = " + hst + "." + L + "_" + C + "_ID and " + hst +
                   "." + L + "_" + M + "_ID = T" + tn + "." + M + "_ID and " + hst + "." + L +
                   "_START <= _NOWDATE() and _NULLVAL(" + hst + "." + L +
                   "_END, _NOWDATE()) >= _NOWDATE() ) ";
        s.table = table(M);
        s.prefix = "T" + tn + ".";
        break;
      }
    }
  }
  return "(Select " + Chain[static_cast<int32_t>(last)] + " from " + s.from + " where " + s.where +
         ")";
}

}  // namespace kov::schema
