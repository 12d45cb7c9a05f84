/*
 * Checks that the script writer holds its lines back until it is destroyed and then replaces the
 * old content of the file, and that a save that fails is told to the debug output.
 */
#include "database/scripts/script_out.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "schema/debug_output.h"
#include "support/temp_folder.h"

namespace kov::database {
namespace {

using test_support::TempFolder;

TEST(SimpleDBScriptOut, WritesItsEntriesOneALineWhenFreed) {
  TempFolder folder{"script_out"};
  const std::string file = folder / "functions.sql";
  TempFolder::Write(file, "an older script\n");
  {
    TSimpleDBScriptOut out(file);
    TBaseScriptOut& sink = out;
    sink.AddScriptLine("create one;");
    sink.AddScriptLine("create two\nover two lines;");
    // An empty entry still gets its line end, so the expected text closes with two.
    sink.AddScriptLine("");
    // Nothing is written while the writer lives.
    EXPECT_EQ(TempFolder::Read(file), "an older script\n");
  }
  EXPECT_EQ(TempFolder::Read(file), "create one;\ncreate two\nover two lines;\n\n");
}

TEST(SimpleDBScriptOut, AFileThatCannotBeWrittenIsReportedNotRaised) {
  TempFolder folder{"script_out"};
  const std::string file = folder / "no_such_folder/functions.sql";
  auto out = std::make_unique<TSimpleDBScriptOut>(file);
  out->AddScriptLine("create one;");
  std::string debug;
  {
    schema::TDebugOutputCapture capture;
    // Freeing the writer is what saves, so it happens while the capture is open. An exception
    // leaving the destructor would end the program.
    EXPECT_NO_THROW(out.reset());
    debug = capture.Text();
  }
  EXPECT_NE(debug.find("Script " + file + " could not be saved: "), std::string::npos) << debug;
}

}  // namespace
}  // namespace kov::database
