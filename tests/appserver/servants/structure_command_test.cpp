#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "appserver/servants/written_definitions.h"
#include "core/objects/streamable.h"
#include "core/stream/stream.h"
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

  void SendFetch(const std::vector<std::pair<std::string, int32_t>>& cached) {
    auto r = Call(kGetStructure);
    core::writeIntToStream(static_cast<int32_t>(cached.size()), *r);
    for (const auto& [name, hash] : cached) {
      r->WriteString(name);
      core::writeByteToStream(1, *r);
      core::writeIntToStream(hash, *r);
    }
    Run(*r);
  }
  // The reply's whole body.
  std::string FetchBytes(const std::vector<std::pair<std::string, int32_t>>& cached) {
    SendFetch(cached);
    EXPECT_EQ(reply.CommandType(), protocol::ctReturnedResult) << Failure().second;
    return std::string(reinterpret_cast<const char*>(reply.Body()),
                       static_cast<size_t>(reply.Size()));
  }
  Answer Fetch(const std::vector<std::pair<std::string, int32_t>>& cached) {
    SendFetch(cached);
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

// A fetch that asks for the tables an earlier one of the same schema asked
// for is sent the bytes written then; each reply is what a write with
// nothing kept gives, and a definition changed in place since (the date
// column, a filter group, the definition read again) is written afresh.
TEST_F(Structure, ARepeatedFetchIsSentWhatAWriteAfreshGives) {
  TWrittenDefinitions& store = TWrittenDefinitions::Process();
  store.Forget();
  const std::string whole = FetchBytes({});
  EXPECT_EQ(store.Held().first, 1u);
  EXPECT_TRUE(FetchBytes({}) == whole);
  EXPECT_EQ(store.Held().first, 1u);
  store.Forget();
  EXPECT_TRUE(FetchBytes({}) == whole);

  // Another set of tables has bytes of its own, and leaves the first's.
  const std::string withoutRes = FetchBytes({{"RES", HashOf("RES")}});
  EXPECT_TRUE(withoutRes != whole);
  EXPECT_EQ(store.Held().first, 2u);
  EXPECT_TRUE(FetchBytes({}) == whole);

  schema::TTableInfo& bkg = *structure->GetTable(structure->IndexOf("BKG"));
  schema::TTableInfo& res = *structure->GetTable(structure->IndexOf("RES"));
  struct Change {
    const char* what;
    std::function<void()> change;
  };
  const Change changes[] = {
      {"the date column", [&] { bkg.SetDateFieldName("BKG_NOTE"); }},
      {"a filter group", [&] { res.AddFilter(4); }},
      {"the definition read again",
       [&] {
         core::TMemoryStream form;
         form.SetStructureVersion(129);
         res.WriteToStream(form);
         form.SetPosition(0);
         bkg.ReadFromStream(form);
       }},
  };
  std::string before = whole;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.change();
    const std::string changed = FetchBytes({});
    EXPECT_TRUE(changed != before) << "the change is not in the reply";
    EXPECT_TRUE(FetchBytes({}) == changed);
    store.Forget();
    EXPECT_TRUE(FetchBytes({}) == changed) << "not what a write afresh gives";
    before = changed;
  }
}

// What finds kept bytes: the very schema, the same tables at the same
// generations, the same form; anything else finds none.
TEST_F(Structure, KeptBytesAreFoundOnlyForTheSameSchemaTablesAndForm) {
  TWrittenDefinitions& store = TWrittenDefinitions::Process();
  store.Forget();
  schema::TTableInfo* bkg = structure->GetTable(structure->IndexOf("BKG"));
  schema::TTableInfo* res = structure->GetTable(structure->IndexOf("RES"));
  const TWrittenForm form{true, 0, 129, 129};
  const std::vector<TSentTable> sent{{"BKG", bkg, 0}, {"RES", res, 0}};
  store.Keep(structure, form, sent, "kept");
  ASSERT_NE(store.Find(structure, form, sent), nullptr);
  EXPECT_EQ(*store.Find(structure, form, sent), "kept");

  struct Miss {
    const char* what;
    std::shared_ptr<schema::TTableStructure> schema;
    TWrittenForm form;
    std::vector<TSentTable> sent;
  };
  const auto other = std::make_shared<schema::TTableStructure>();
  const Miss misses[] = {
      {"another schema", other, form, sent},
      {"code page strings", structure, {false, 1252, 129, 129}, sent},
      {"another code page", structure, {false, 1250, 129, 129}, sent},
      {"another stream version", structure, {true, 0, 128, 129}, sent},
      {"another process version", structure, {true, 0, 129, 128}, sent},
      {"a table less", structure, form, {{"BKG", bkg, 0}}},
      {"a table more", structure, form, {{"BKG", bkg, 0}, {"RES", res, 0}, {"PWH", res, 0}}},
      {"another order", structure, form, {{"RES", res, 0}, {"BKG", bkg, 0}}},
      {"a later generation", structure, form, {{"BKG", bkg, 1}, {"RES", res, 0}}},
      {"another name", structure, form, {{"DBO.BKG", bkg, 0}, {"RES", res, 0}}},
  };
  for (const Miss& m : misses) EXPECT_EQ(store.Find(m.schema, m.form, m.sent), nullptr) << m.what;

  // The writes of a schema freed go as soon as another write is kept.
  auto passing = std::make_shared<schema::TTableStructure>();
  store.Keep(passing, form, {}, std::string(10, 'x'));
  EXPECT_EQ(store.Held(), (std::pair<size_t, size_t>{2u, 14u}));
  passing.reset();
  store.Keep(structure, form, {{"BKG", bkg, 0}}, "k2");
  EXPECT_EQ(store.Held(), (std::pair<size_t, size_t>{2u, 6u}));
  store.Forget();
}

// The bound: a schema keeps its last kFormsPerSchema writes, and bytes
// beyond the whole bound are not kept.
TEST_F(Structure, KeptWritesAreBounded) {
  TWrittenDefinitions& store = TWrittenDefinitions::Process();
  store.Forget();
  schema::TTableInfo* bkg = structure->GetTable(structure->IndexOf("BKG"));
  const TWrittenForm form{true, 0, 129, 129};
  const auto sentAt = [bkg](uint64_t generation) {
    return std::vector<TSentTable>{{"BKG", bkg, generation}};
  };
  for (uint64_t g = 0; g < TWrittenDefinitions::kFormsPerSchema + 2; ++g)
    store.Keep(structure, form, sentAt(g), std::to_string(g));
  EXPECT_EQ(store.Held().first, TWrittenDefinitions::kFormsPerSchema);
  EXPECT_EQ(store.Find(structure, form, sentAt(0)), nullptr);
  EXPECT_EQ(store.Find(structure, form, sentAt(1)), nullptr);
  ASSERT_NE(store.Find(structure, form, sentAt(5)), nullptr);
  EXPECT_EQ(*store.Find(structure, form, sentAt(5)), "5");
  store.Keep(structure, form, sentAt(9), std::string(TWrittenDefinitions::kMaxHeldBytes + 1, 'x'));
  EXPECT_EQ(store.Find(structure, form, sentAt(9)), nullptr);
  // Bytes that fill the bound push every other write out.
  store.Keep(structure, form, sentAt(10), std::string(TWrittenDefinitions::kMaxHeldBytes, 'x'));
  EXPECT_EQ(store.Held(), (std::pair<size_t, size_t>{1u, TWrittenDefinitions::kMaxHeldBytes}));
  store.Forget();
}

TEST_F(Structure, ACountTheRequestCannotHoldIsRefused) {
  auto r = Call(kGetStructure);
  core::writeIntToStream(1000000, *r);
  Run(*r);
  EXPECT_EQ(Failure().first, "EReadError");
}

}  // namespace
}  // namespace kov::appserver::test
