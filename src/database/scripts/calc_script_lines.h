#pragma once

// The line layer of the calculated-fields script language: the lines a
// script's block reader handles, after comments, conditions and implied
// properties have been taken out, and the expansion of "REPL(" key ")"
// references in values.
//
//   /* ... */             block comment (text after "*/" is read as a line)
//   // ..., / ...         comment
//   ?NAME=V1,V2           the lines up to "|" or "/?" are read only when NAME
//   ...                   matches one of the values: every value but the last
//   |                     is a pattern (any case; "*", "?", "\" escape, "||",
//   ...                   "&&", "!!"), the last is compared exactly. NAME may be
//   /?                    DB_CODE, CODEPAGE, CDE_<code>, HASTABLE_<table> or
//                         HASFIELD_<table>.<field>, else it stands for itself.
//   %name=value           a property applied to every calculated field the
//                         file creates later

#include <cstdint>
#include <string>
#include <vector>

namespace kov::core {
class TStringList;
}

namespace kov::database {

// What conditions and references ask of the session and its schema.
class ICalcScriptSession {
 public:
  virtual ~ICalcScriptSession() = default;
  // The driver's underlying database code ("ORA", ...).
  virtual std::string GetUnderlyingDBCode() = 0;
  // The application's code page.
  virtual uint32_t ApplicationCodePage() = 0;
  // The value of code Code in category Category; empty when there is none.
  virtual std::string GetCodeValue(const std::string& Category, const std::string& Code) = 0;
  // Whether the schema has the table, and the table a stored or calculated
  // field of that name.
  virtual bool HasTable(const std::string& Table) = 0;
  virtual bool HasField(const std::string& Table, const std::string& Field) = 0;
  // The string override of the key (any case); empty when there is none.
  virtual std::string StringOverride(const std::string& Key) = 0;
};

// The text with each "REPL(" key ")" (any case) replaced: by the key's
// string override, or, for the keys USEONCOMMIT and USECACHEDOWNLINE, the
// whole result so far by "Y", and for SupportsStreamVersion<N> by "Y" when
// this program reads stream version N, else "N" (N not a whole number
// raises EConvertError). A "REPL(" without its ")" is kept as it stands.
std::string ExpandOutPropertyString(const std::string& Text, ICalcScriptSession& Session);

// Not thread-safe: one thread at a time. Reads one script's lines.
class TCalcScriptLineReader {
 public:
  // Lines and Session must outlive the reader.
  TCalcScriptLineReader(const core::TStringList& Lines, ICalcScriptSession& Session);

  // The next line to handle, trimmed and not empty; false at the end. At
  // the end of the lines, while the caller is inside a block (InMain
  // false), answers "}" instead, one per call, so that every open block
  // closes.
  bool ReadLine(bool InMain, std::string& Line);

  // The implied property lines read so far, in order.
  const std::vector<std::string>& ImpliedProperties() const { return implied_; }

 private:
  // The next raw line, trimmed: a pending rest first; false at the end.
  bool NextRaw(std::string& line);
  bool ConditionPasses(const std::string& line);
  // Skips a failed condition's lines; the else branch's first text, if
  // any, becomes the pending line.
  void SkipFailedCondition();
  // Skips the else branch of a passed condition.
  void SkipElseBranch();

  const core::TStringList& lines_;
  ICalcScriptSession& session_;
  int32_t next_ = 0;
  bool hasPending_ = false;
  std::string pending_;
  std::vector<std::string> implied_;
};

}  // namespace kov::database
