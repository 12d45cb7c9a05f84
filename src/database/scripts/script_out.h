#pragma once

// Writers of generated SQL scripts: the schema load hands each stored
// function's text to one while it builds them, and the writer keeps the
// texts for a script file that an administrator can run by hand.

#include <string>

#include "core/text/string_list.h"

namespace kov::database {

// Receives script lines.
// Not thread-safe: one thread at a time.
class TBaseScriptOut {
 public:
  virtual ~TBaseScriptOut() = default;
  virtual void AddScriptLine(const std::string& ScriptaddLines) = 0;
};

// Collects the texts and writes them to its file, one entry per line, when
// it is destroyed. The file is replaced whole (never left half written); a
// failure to write it is reported on the debug output, since a destructor
// cannot raise.
// Not thread-safe: one thread at a time.
class TSimpleDBScriptOut : public TBaseScriptOut {
 public:
  explicit TSimpleDBScriptOut(std::string ScriptFile);
  ~TSimpleDBScriptOut() override;
  TSimpleDBScriptOut(const TSimpleDBScriptOut&) = delete;
  TSimpleDBScriptOut& operator=(const TSimpleDBScriptOut&) = delete;

  // Appends the text as one entry (it may hold line breaks of its own).
  void AddScriptLine(const std::string& ScriptaddLines) override;
  const core::TStringList& Lines() const { return fLines; }
  const std::string& ScriptFile() const { return fScriptFile; }

 private:
  std::string fScriptFile;
  core::TStringList fLines;
};

}  // namespace kov::database
