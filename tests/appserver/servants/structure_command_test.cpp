#include <gtest/gtest.h>

#include "core/objects/streamable.h"
#include "logon_fixture.h"

namespace kov::appserver::test {
namespace {

// The schema exchange: the client names its cached tables with their
// hashes and receives only what changed.
class Structure : public LogonFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(LogOn("alice", "alice-pw")); }

  struct Answer {
    core::TStringList tables, scripts, deleted;
    core::TFunctionalAccessList rights;
  };

  Answer Fetch(const std::vector<std::pair<std::string, int32_t>>& cached) {
    auto r = Call(kGetStructure);
    core::writeIntToStream(static_cast<int32_t>(cached.size()), *r);
    for (const auto& [name, hash] : cached) {
      r->WriteString(name);
      core::writeByteToStream(1, *r);
      core::writeIntToStream(hash, *r);
    }
    Run(*r);
    Answer a;
    EXPECT_EQ(reply.CommandType(), protocol::ctReturnedResult) << Failure().second;
    if (reply.CommandType() != protocol::ctReturnedResult) return a;
    reply.SetStructureVersion(129);
    core::StreamToStrings(reply, a.tables, core::StreamableClassOf<schema::TTableInfo>());
    core::StreamToStrings(reply, a.scripts, nullptr);
    a.rights.ReadFromStream(reply);
    core::StreamToStrings(reply, a.deleted, nullptr);
    EXPECT_EQ(reply.Remaining(), 0);
    return a;
  }

  int32_t HashOf(const std::string& table) {
    return structure->GetTable(structure->IndexOf(table))->HashVal(0);
  }
};

std::vector<std::string> ListLines(const core::TStringList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.Get(i));
  return out;
}

TEST_F(Structure, AnEmptyCacheGetsEveryTableButTheHiddenOnesWithTheRights) {
  const Answer a = Fetch({});
  EXPECT_EQ(ListLines(a.tables), (std::vector<std::string>{"BKG", "RES", "DELEGATES"}));
  auto* bkg = static_cast<schema::TTableInfo*>(core::ListObjectAt(a.tables, 0));
  ASSERT_NE(bkg, nullptr);
  EXPECT_EQ(bkg->TableName(), "BKG");
  EXPECT_EQ(bkg->HashVal(0), HashOf("BKG"));
  EXPECT_EQ(a.scripts.Count(), 0);
  EXPECT_EQ(a.rights.GetAccessValue("ChangeOwnPassword"), "Yes");
  EXPECT_EQ(a.deleted.Count(), 0);
}

TEST_F(Structure, OnlyChangedTablesAreSentAndVanishedOnesNamed) {
  const Answer a = Fetch({{"bkg", HashOf("BKG")},
                          {"RES", HashOf("RES") + 1},
                          {"OLD", 5},
                          {"DELEGATES", HashOf("DELEGATES")}});
  EXPECT_EQ(ListLines(a.tables), std::vector<std::string>{"RES"});
  EXPECT_EQ(ListLines(a.deleted), std::vector<std::string>{"OLD"});
}

// Cached names are matched without regard to ASCII letter case; of names
// sent twice the last counts; the vanished ones come back in the order of
// their upper-cased names (bytes compared unsigned), each as last sent.
TEST_F(Structure, CachedNamesMatchByUpperCaseAndTheLastOfTwinsCounts) {
  const int32_t bkg = HashOf("BKG"), res = HashOf("RES"), del = HashOf("DELEGATES");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int32_t>> cached;
    std::vector<std::string> tables, deleted;
  };
  const Case cases[] = {
      {"the right hash last",
       {{"BKG", bkg + 1}, {"bkg", bkg}, {"RES", res}, {"Delegates", del}},
       {},
       {}},
      {"a wrong hash last",
       {{"bkg", bkg}, {"Bkg", bkg + 1}, {"res", res}, {"DELEGATES", del}},
       {"BKG"},
       {}},
      {"vanished names in upper-cased order",
       {{"zeta", 1},
        {"xb", 2},
        {"x_", 3},
        {"Alpha", 4},
        {"\xc3\xa9t\xc3\xa9", 5},
        {"ALPHA", 6},
        {"RES", res}},
       {"BKG", "DELEGATES"},
       {"ALPHA", "xb", "x_", "zeta", "\xc3\xa9t\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    const Answer a = Fetch(c.cached);
    EXPECT_EQ(ListLines(a.tables), c.tables) << c.what;
    EXPECT_EQ(ListLines(a.deleted), c.deleted) << c.what;
  }
}

TEST_F(Structure, ACountTheRequestCannotHoldIsRefused) {
  auto r = Call(kGetStructure);
  core::writeIntToStream(1000000, *r);
  Run(*r);
  EXPECT_EQ(Failure().first, "EReadError");
}

}  // namespace
}  // namespace kov::appserver::test
