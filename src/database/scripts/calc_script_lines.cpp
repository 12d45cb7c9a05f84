/*
 * Turns the raw lines of a calculated-fields script into the lines its block parser acts on.
 * ReadLine takes trimmed lines from NextRaw, drops comments, collects "%" lines and decides "?"
 * conditions; a passed condition is simply read on until its "|", a failed one is skipped. Text
 * left over after a comment's end or an else mark goes into a single pending slot, which NextRaw
 * empties before it moves on. ExpandOutPropertyString resolves "REPL(" references for the
 * conditions here and for the values ScriptReader sets.
 */
#include "database/scripts/calc_script_lines.h"

#include <string_view>

#include "core/ini/ini_file.h"
#include "core/stream/stream_version.h"
#include "core/text/ascii_case.h"
#include "core/text/pattern_match.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "platform/convert_error.h"

namespace kov::database {

namespace {

constexpr std::string_view kRepl = "REPL(";
constexpr std::string_view kStreamVersionKey = "SUPPORTSSTREAMVERSION";

// substr clips at the end of the text, so a text shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string TrimmedCopy(std::string_view text) { return std::string(core::Trim(text)); }

// Whether this program reads stream version N (a decimal number).
bool SupportsStreamVersion(const std::string& number) {
  int32_t version = 0;
  if (!core::TextToInteger32(number, version))
    throw EConvertError("'" + number + "' is not a valid integer value");
  return version <= 255 && core::IsRecognisedStructureVersion(version);
}

}  // namespace

std::string ExpandOutPropertyString(const std::string& Text, ICalcScriptSession& Session) {
  std::string result;
  // Upper-casing ASCII letters keeps every byte where it was, so offsets in
  // the upper-cased copy are offsets in the text.
  const std::string upperText = core::UpperAscii(Text);
  size_t start = 0;
  while (true) {
    // In "a REPL(k) b" found is 2 and close is 8, so the key is the one character at 7 and the
    // next search starts at 9.
    const size_t found = upperText.find(kRepl, start);
    const size_t close = found == std::string::npos ? found : Text.find(')', found + kRepl.size());
    if (close == std::string::npos) break;
    result.append(Text, start, found - start);
    const std::string key = Text.substr(found + kRepl.size(), close - found - kRepl.size());
    const std::string upperKey = core::UpperAscii(key);
    // These keys assign where an override appends: "x REPL(UseOnCommit) y" gives "Y y", as text
    // after the ")" is still added.
    if (StartsWith(upperKey, kStreamVersionKey))
      result = SupportsStreamVersion(key.substr(kStreamVersionKey.size())) ? "Y" : "N";
    else if (upperKey == "USEONCOMMIT" || upperKey == "USECACHEDOWNLINE")
      result = "Y";
    else
      result += Session.StringOverride(key);
    // The search goes on behind the ")", so a "REPL(" inside an override's own text is not
    // expanded again.
    start = close + 1;
  }
  return result.append(Text, start, std::string::npos);
}

TCalcScriptLineReader::TCalcScriptLineReader(const core::TStringList& Lines,
                                             ICalcScriptSession& Session)
    : lines_(Lines), session_(Session) {}

bool TCalcScriptLineReader::NextRaw(std::string& line) {
  if (hasPending_) {
    hasPending_ = false;
    line = std::move(pending_);
    return true;
  }
  if (next_ >= lines_.Count()) return false;
  line = TrimmedCopy(lines_[next_++]);
  return true;
}

bool TCalcScriptLineReader::ReadLine(bool InMain, std::string& Line) {
  std::string line;
  while (NextRaw(line)) {
    if (line.empty()) continue;
    // Has to be tested before the switch, whose '/' case would drop the opening line alone and let
    // the comment's other lines through.
    if (StartsWith(line, "/*")) {
      // The comment may close on its own line.
      size_t end = line.find("*/", 2);
      while (end == std::string::npos) {
        if (!NextRaw(line)) break;
        end = line.find("*/");
      }
      if (end == std::string::npos) break;
      pending_ = TrimmedCopy(std::string_view(line).substr(end + 2));
      hasPending_ = !pending_.empty();
      continue;
    }
    switch (line[0]) {
      case '/':
        continue;
      // SkipFailedCondition consumes the "|" of a condition that failed, so one met here follows
      // lines that were read, and its else branch must go.
      case '|':
        SkipElseBranch();
        continue;
      case '%':
        implied_.push_back(TrimmedCopy(std::string_view(line).substr(1)));
        continue;
      case '?':
        if (line.find('=') != std::string::npos && !ConditionPasses(line)) SkipFailedCondition();
        continue;
      default:
        Line = std::move(line);
        return true;
    }
  }
  if (InMain) return false;
  // Also reached when a block comment never closes. The caller has to leave a block on each "}",
  // or its reading loop would not end.
  Line = "}";
  return true;
}

bool TCalcScriptLineReader::ConditionPasses(const std::string& line) {
  const size_t eq = line.find('=');
  std::string name =
      core::UpperAscii(ExpandOutPropertyString(TrimmedCopy(line.substr(1, eq - 1)), session_));
  const std::string values =
      core::UpperAscii(ExpandOutPropertyString(TrimmedCopy(line.substr(eq + 1)), session_));
  if (name == "DB_CODE") {
    name = session_.GetUnderlyingDBCode();
  } else if (name == "CODEPAGE") {
    name = std::to_string(session_.ApplicationCodePage());
  } else if (StartsWith(name, "CDE_")) {
    name = session_.GetCodeValue("FFD", name.substr(4));
  } else if (StartsWith(name, "HASTABLE_")) {
    name = session_.HasTable(name.substr(9)) ? "Y" : "N";
  } else if (StartsWith(name, "HASFIELD_")) {
    const std::string path = name.substr(9);
    const size_t dot = path.find('.');
    name = dot != std::string::npos && session_.HasField(path.substr(0, dot), path.substr(dot + 1))
               ? "Y"
               : "N";
  }
  size_t start = 0;
  while (true) {
    const size_t comma = values.find(',', start);
    const std::string item = TrimmedCopy(std::string_view(values).substr(start, comma - start));
    // With DB_CODE equal to MSS, "?DB_CODE=MS*,ORA" passes on the pattern, but "?DB_CODE=ORA,MS*"
    // fails because the final "MS*" is compared as plain text.
    if (comma == std::string::npos) return item == name;  // the last item: exactly
    if (core::PatternMatch(name, item, false, u'*', u'?', u'\\')) return true;
    start = comma + 1;
  }
}

void TCalcScriptLineReader::SkipFailedCondition() {
  int32_t depth = 1;
  std::string line;
  while (NextRaw(line)) {
    if (StartsWith(line, "?")) {
      // Nested conditions are only counted, not evaluated, so that their "|" and "/?" are not
      // taken for those of the failed one.
      ++depth;
    } else if (StartsWith(line, "|") && depth == 1) {
      pending_ = TrimmedCopy(std::string_view(line).substr(1));
      hasPending_ = !pending_.empty();
      return;
    } else if (StartsWith(line, "/?") && --depth == 0) {
      return;
    }
  }
}

void TCalcScriptLineReader::SkipElseBranch() {
  int32_t depth = 1;
  std::string line;
  while (NextRaw(line)) {
    if (StartsWith(line, "?"))
      ++depth;
    else if (StartsWith(line, "/?") && --depth == 0)
      return;
  }
}

}  // namespace kov::database
