// Validators written in the security logic language: the request's fields,
// the declared parameters' typed values, the functions offered to the logic,
// and the run logic of an entry point's ".slp" file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/ini/mem_ini.h"
#include "dispatch/hardening/hardening_settings.h"
#include "dispatch/params/param_validators.h"
#include "dispatch/validators/slp_validators.h"
#include "server/logon/user_session.h"
#include "support/request_fixture.h"

namespace kov::dispatch::slp_validators_test {

using request_fixture::TRequestFixture;
namespace fs = std::filesystem;

TEST(SlpValidators, LogicSeesTheRequestAndTheDeclaredParameters) {
  // "query.n" and "content.flag" in the logic are these two declarations: the place gives the
  // prefix, and the type decides what the value is compared as.
  auto params = std::make_shared<TParamsValidator>(
      std::vector<RParameter>{PRM("n", ppQuery, ptInteger), PRM("flag", ppContent, ptbool)});
  server::TIWUserSession user;  // not logged on
  const struct {
    std::string logic;
    std::string target;
    std::string form;
    // When false the handler gets a null pointer for the declared parameters. The cases that use
    // "query." or "content." set it to true.
    bool withParams;
    bool passes;
  } cases[] = {
      {"", "/kvpajax/X", "", false, true},
      {"True", "/kvpajax/X", "", false, true},
      {"False", "/kvpajax/X", "", false, false},
      {"fnYes", "/kvpajax/X", "", false, true},
      // A bare level name of the rights is its ordinal; another name is -1.
      {"fnSchedEditAll = 3", "/kvpajax/X", "", false, true},
      {"fnView = 1", "/kvpajax/X", "", false, true},
      {"fnRepPublishGlobal = 3", "/kvpajax/X", "", false, true},
      {"fnNoSuchLevel = -1", "/kvpajax/X", "", false, true},
      {"ContainsParameters('a')", "/kvpajax/X?a=1", "", false, true},
      {"ContainsParameters('a')", "/kvpajax/X", "a=1", false, false},
      {"ParametersWithinSet('a', 'b')", "/kvpajax/X?a=1&b=2", "", false, true},
      {"ParametersWithinSet('a')", "/kvpajax/X?a=1&b=2", "", false, false},
      {"query.n = 5", "/kvpajax/X?n=5", "", true, true},
      {"query.n = 5", "/kvpajax/X?n=6", "", true, false},
      {"content.flag", "/kvpajax/X", "flag=TRUE", true, true},
      {"HasFnAccess('BKRQAdministerRequests', 'Yes')", "/kvpajax/X", "", false, false},
      {"HasFnAccess('F', 'Yes', 'G')", "/kvpajax/X", "", false, false},
  };
  // An empty logic passes. ContainsParameters looks at the query, so a=1 in the form does not
  // satisfy it, and ParametersWithinSet fails as soon as the query holds a name outside the list.
  // HasFnAccess is false for a user who is not logged on.
  for (const auto& c : cases) {
    TRequestFixture f(c.target, c.form);
    // User, request and parameters are passed as plain pointers, so they have to stay alive until
    // Execute has run.
    TFunctionSLPHandler run(c.logic, &user, f.request.get(), c.withParams ? params.get() : nullptr);
    std::string error;
    EXPECT_EQ(run.Execute(error), c.passes) << c.logic << " " << c.target << ": " << error;
  }
}

// A logic whose field or function fails is refused with the listing and,
// after it, what the failing call said, placed by line and column.
TEST(SlpValidators, ARefusalNamesWhatTheFailingCallSaid) {
  server::TIWUserSession user;  // holds no rights
  // Lines count from 1. The column is one more than the place of the name after the dot: in
  // "sec.FuncNoSuchRight" the F is the fifth character and 6 is reported, and after two blanks on
  // the second line it is the seventh and 8 is reported.
  const struct {
    std::string logic;
    std::string said;  // empty: no error of its own
  } cases[] = {
      {"sec.FuncNoSuchRight", "Error Evaluating Field/Variable [1,6]: Unable to map to session/sec"},
      {"True AND\r\n  sec.FuncReportsAdmin",
       "Error Evaluating Field/Variable [2,8]: Unable to map to session/sec"},
      {"1 = 1 )", ""},
  };
  for (const auto& c : cases) {
    TRequestFixture f("/kvpajax/X", "");
    TFunctionSLPHandler run(c.logic, &user, f.request.get(), nullptr);
    std::string error;
    // The result is not looked at, since the test is about the text left in error.
    run.Execute(error);
    EXPECT_NE(error.find("*****"), std::string::npos) << c.logic << ": " << error;
    if (c.said.empty()) {
      // "1 = 1 )" fails as a text and not in a call, so the listing stands alone. "]: " would be
      // the end of a position in front of a call's message.
      EXPECT_EQ(error.find("]: "), std::string::npos) << c.logic << ": " << error;
    } else {
      EXPECT_NE(error.find("\r\n" + c.said), std::string::npos) << c.logic << ": " << error;
    }
  }
}

TEST(SlpValidators, AnEntryPointsLogicFileAddsItsRunLogic) {
  const THardeningGlobals saved = HardeningGlobals();
  const fs::path folder = fs::temp_directory_path() / ("kov-slp-" + std::to_string(::getpid()));
  fs::create_directories(folder / "Schema");
  // The file is named after the last part of the entry point. It has to be found for
  // "/KVPAJAX/ADDTOPREF", whose case differs, and it must be on disk before LoadSchemas because
  // the test runs with the cache on.
  std::ofstream(folder / "Schema/AddToPref.slp") << "ContainsParameters('jobid')";
  LoadSchemas(folder.string());
  THardeningGlobals g = saved;
  g.SchemaCache = true;
  SetHardeningGlobals(g);
  IWebRequestValidatorRef v = GetParamsValidator({PRM("jobid", ppQuery, ptInteger)});
  // A second validator with the same declaration, so the entry point without a logic file is asked
  // of one that has not yet run the logic of another.
  IWebRequestValidatorRef other = GetParamsValidator({PRM("jobid", ppQuery, ptInteger)});
  TRequestFixture with("/kvpajax/AddToPref?jobid=3");
  TRequestFixture without("/kvpajax/AddToPref");
  std::string error;
  EXPECT_TRUE(v->CanIRunRequest(nullptr, *with.request, error, "/KVPAJAX/ADDTOPREF")) << error;
  // The declaration leaves jobid optional, so it is the logic file that refuses the request
  // without it.
  EXPECT_FALSE(v->CanIRunRequest(nullptr, *without.request, error, "/KVPAJAX/ADDTOPREF"));
  // An entry point without a logic file passes.
  EXPECT_TRUE(other->CanIRunRequest(nullptr, *without.request, error, "/KVPAJAX/GETBOOKING"));
  SetHardeningGlobals(saved);
  // Loading from a folder that does not exist takes the logic file out of the store, so tests that
  // run later do not meet it.
  LoadSchemas((folder / "none").string());
  fs::remove_all(folder);
}

TEST(SlpValidators, AHardeningSectionGivesTheThreeLogicTexts) {
  const fs::path file = fs::temp_directory_path() / ("kov-slp-" + std::to_string(::getpid()) + ".ini");
  // Just one of the three logic texts is given. The stream is a temporary and closes at the end of
  // this statement, before the ini object opens the file.
  std::ofstream(file) << "[Act_logic]\nCanIRunRequestLogic=ContainsParameters('ok')\n";
  core::TMemIniFile ini(file.string());
  TSLPBasedWebRequestValidator v(ini, "Act_logic");
  TRequestFixture yes("/kvpajax/Act?ok=1");
  TRequestFixture no("/kvpajax/Act");
  std::string error;
  EXPECT_TRUE(v.CanIEverRun(nullptr, error, "/KVPAJAX/ACT"));  // "True" by default
  // This request has no "ok" and would fail the run logic, yet it passes here: each stage uses its
  // own text, and this one is not set in the section.
  EXPECT_TRUE(v.RequestValid(*no.request, error, "/KVPAJAX/ACT"));
  EXPECT_TRUE(v.CanIRunRequest(nullptr, *yes.request, error, "/KVPAJAX/ACT"));
  // The same request is refused at the stage whose logic was given, so the text in the file is
  // really used.
  EXPECT_FALSE(v.CanIRunRequest(nullptr, *no.request, error, "/KVPAJAX/ACT"));
  fs::remove(file);
}

}  // namespace kov::dispatch::slp_validators_test
