#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>

#include "core/objects/streamable.h"
#include "core/text/ascii_case.h"
#include "database/schema_load/schema_lookup.h"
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

// The answer for lists of cached names drawn at random from case variants
// of the schema's names, the hidden table's, and names the schema lacks
// (bytes around the letters and '_', UTF-8, NULs, empty, long; then every
// ASCII byte), in every order and with twins, against a plain oracle: a map keyed by the
// upper-cased name, each name overwriting its twins, whose entries the
// schema's tables take out in turn.
TEST_F(Structure, AnswersAsAMapOfUpperCasedNamesWould) {
  std::vector<std::string> pool;
  std::istringstream plain(
      "BKG bkg Bkg RES res rEs DELEGATES Delegates PWH pwh _ x_ xb XB x` x[ x{ x~ x\\ "
      "\xc3\xa9t\xc3\xa9 \xc3\x89T\xc3\x89 \xe2\x82\xac \xf0\x9f\x98\x80");
  for (std::string name; plain >> name;) pool.push_back(name);
  for (const std::string& odd :
       {std::string(), std::string("a\0b", 3), std::string("A\0B", 3), std::string("a\0", 2),
        std::string(5000, 'q'), std::string(5000, 'Q') + "r"})
    pool.push_back(odd);
  std::map<std::string, int32_t> hashes;
  for (int32_t i = 0; i < structure->Count(); ++i)
    hashes[structure->Strings(i)] = HashOf(structure->Strings(i));
  ASSERT_EQ(hashes.size(), 4u);

  std::mt19937 random(27);
  constexpr int kRounds = 60;
  for (int round = 0; round <= kRounds; ++round) {
    const size_t length = round == 0 || round == kRounds ? 0 : random() % (round < 50 ? 24 : 3000);
    std::vector<std::pair<std::string, int32_t>> cached;
    for (size_t i = 0; i < length; ++i) {
      const std::string& name = pool[random() % pool.size()];
      const auto known = hashes.find(core::UpperAscii(name));
      const int32_t right = known == hashes.end() ? 7 : known->second;
      cached.emplace_back(name, random() % 2 ? right : right + 1);
    }
    if (round == kRounds) {
      // Every ASCII byte after a letter of either case, in random order.
      for (int c = 0; c < 128; ++c)
        for (const char* lead : {"x", "X"})
          cached.emplace_back(lead + std::string(1, static_cast<char>(c)), c);
      std::shuffle(cached.begin(), cached.end(), random);
    }

    std::map<std::string, std::pair<std::string, int32_t>> left;
    for (const auto& [name, hash] : cached) left[core::UpperAscii(name)] = {name, hash};
    std::vector<std::string> tables, deleted;
    for (int32_t i = 0; i < structure->Count(); ++i) {
      const std::string& name = structure->Strings(i);
      bool hidden = false;
      for (const std::string& h : database::SecurityHiddenTables())
        hidden = hidden || core::SameText(h, name);
      if (hidden) continue;
      const auto known = left.find(name);
      const bool same = known != left.end() && known->second.second == hashes[name];
      if (known != left.end()) left.erase(known);
      if (!same) tables.push_back(name);
    }
    for (const auto& entry : left) deleted.push_back(entry.second.first);

    const Answer a = Fetch(cached);
    ASSERT_EQ(ListLines(a.tables), tables) << "round " << round;
    ASSERT_EQ(ListLines(a.deleted), deleted) << "round " << round;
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
