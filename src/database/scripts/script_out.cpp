/*
 * Gathers script texts in memory and saves them together when the writer is destroyed; until then
 * nothing reaches the disk.
 */
#include "database/scripts/script_out.h"

#include <exception>
#include <utility>

#include "platform/files/file_handle.h"
#include "schema/debug_output.h"

namespace kov::database {

TSimpleDBScriptOut::TSimpleDBScriptOut(std::string ScriptFile)
    : fScriptFile(std::move(ScriptFile)) {}

TSimpleDBScriptOut::~TSimpleDBScriptOut() {
  try {
    std::string text;
    for (int32_t i = 0; i < fLines.Count(); ++i) text += fLines[i] + "\n";
    platform::WriteFileDurably(fScriptFile, text, fScriptFile + ".tmp");
  } catch (const std::exception& e) {
    // Building and sending the report may throw as well; without this inner catch the exception
    // would leave the destructor and end the program.
    try {
      schema::Q3DSBreakableOutputDebugString("Script " + fScriptFile +
                                             " could not be saved: " + e.what());
    } catch (const std::exception&) {
    }
  }
}

void TSimpleDBScriptOut::AddScriptLine(const std::string& ScriptaddLines) {
  fLines.Add(ScriptaddLines);
}

}  // namespace kov::database
