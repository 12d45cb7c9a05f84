// The schema files below the program folder, cached or read at each check,
// and the write-out of checked values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dispatch/hardening/hardening_settings.h"
#include "dispatch/params/param_validators.h"

namespace kov::dispatch::schema_files_test {

namespace fs = std::filesystem;

// A program folder of the test's own; the schema store and the globals are
// put back (to no folder) however the test ends.
struct TProgramFolder {
  fs::path path;
  // Initialised before the constructor body runs, so it holds the settings as they stood before
  // the test changed them.
  THardeningGlobals saved = HardeningGlobals();
  TProgramFolder() {
    path = fs::temp_directory_path() / ("kov-schemas-" + std::to_string(::getpid()));
    fs::create_directories(path / "Schema/Dev");
  }
  // The settings go back first, then the store is loaded from a folder that does not exist, which
  // leaves it without schemas for the next test. The error_code overload of remove_all reports a
  // failure without throwing, as a throw from a destructor would end the process.
  ~TProgramFolder() {
    SetHardeningGlobals(saved);
    LoadSchemas((path / "none").string());
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(path / name) << text;
  }
  // Starts from the saved settings, not the current ones, so a flag from an earlier call is not
  // carried over: Cache(true) after Cache(true, true) turns the write-out off again.
  void Cache(bool on, bool writeOut = false) {
    THardeningGlobals g = saved;
    g.SchemaCache = on;
    g.WriteOutJSONParams = writeOut;
    SetHardeningGlobals(g);
  }
};

TEST(SchemaFiles, DevWinsAndTheCacheSeesOnlyWhatWasThereAtStart) {
  TProgramFolder folder;
  folder.Write("Schema/Dev/ACT_a.json", "dev");
  folder.Write("Schema/act_a.json", "plain");
  folder.Write("Schema/ignored.txt", "no");
  // Must come after the writes, as the cached answers are those of the files present at this call.
  LoadSchemas(folder.path.string());
  // Both ways of reading have to agree: the Dev text wins for a name that differs in case, while
  // another extension or a name with a path in it gives an empty text.
  for (const bool cache : {true, false}) {
    folder.Cache(cache);
    EXPECT_EQ(GetEntryPointParamSchema("act_A.json"), "dev") << cache;
    EXPECT_EQ(GetEntryPointParamSchema("ignored.txt"), "") << cache;
    EXPECT_EQ(GetEntryPointParamSchema("../Schema/act_a.json"), "") << cache;
  }
  folder.Write("Schema/LATE.slp", "True");
  folder.Cache(true);
  EXPECT_EQ(GetEntryPointParamSchema("late.slp"), "");
  folder.Cache(false);
  EXPECT_EQ(GetEntryPointParamSchema("late.slp"), "True");
}

// The name is the last part of the entry path, an underscore, the parameter and an extension
// chosen by type. An empty parameter drops the underscore too, giving X.json, and an entry without
// slashes is used whole.
TEST(SchemaFiles, NamesByEntryParameterAndType) {
  EXPECT_EQ(GetEntryPointParamSchemaName("/KVPAJAX/ADDTOPREF", "jobid", ptInteger),
            "ADDTOPREF_jobid.slp");
  EXPECT_EQ(GetEntryPointParamSchemaName("/KVPAJAX/X", "doc", ptxml), "X_doc.xsd");
  EXPECT_EQ(GetEntryPointParamSchemaName("/KVPAJAX/X", "", ptJson), "X.json");
  EXPECT_EQ(GetEntryPointParamSchemaName("FILTER_get", "body", ptJson), "FILTER_get_body.json");
}

TEST(SchemaFiles, ASchemaFileChecksTheValueAndPassingValuesAreWrittenOutWhenAsked) {
  TProgramFolder folder;
  folder.Write("Schema/X_data.json", R"({"type":"object","required":["n"]})");
  LoadSchemas(folder.path.string());
  folder.Cache(true, true);
  std::string error;
  // "{}" is well-formed JSON, so it is the schema's required "n" that refuses it. A refused value
  // must leave no file behind.
  EXPECT_FALSE(ValidateType("/KVPAJAX/X", "data", "", "{}", ptJson, error, "CONTENT", false));
  EXPECT_FALSE(fs::exists(folder.path / "Outputparameters/X_data.json"));
  error.clear();
  EXPECT_TRUE(ValidateType("/KVPAJAX/X", "data", "", "{\"n\":1}", ptJson, error, "CONTENT", false))
      << error;
  std::ifstream written(folder.path / "Outputparameters/X_data.json");
  std::stringstream text;
  text << written.rdbuf();
  EXPECT_EQ(text.str(), "{\"n\":1}");
  // Off (the default): nothing more is written.
  folder.Cache(true, false);
  // The value differs from the earlier one on purpose: a write here would change the file from n 1
  // to n 2.
  EXPECT_TRUE(ValidateType("/KVPAJAX/X", "data", "", "{\"n\":2}", ptJson, error, "CONTENT", false));
  std::ifstream again(folder.path / "Outputparameters/X_data.json");
  std::stringstream same;
  same << again.rdbuf();
  EXPECT_EQ(same.str(), "{\"n\":1}");
}

}  // namespace kov::dispatch::schema_files_test
