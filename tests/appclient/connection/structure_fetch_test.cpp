/*
 * Checks where a client connection gets its table schema at logon: the cache file in its folder,
 * the server's answer to cmGetStructure, or an entry shared between connections. The fetch runs
 * inside Open(), so the ScriptedLogon tests put cache files, settings and server scripts in place
 * first and afterwards compare what the server was asked with the connection's StoredStructure().
 * The plain tests call the cache, sharing and fitness field functions directly on structures built
 * by the helpers below. Shared entries outlive a connection, so the tests that use them call
 * ClearSharedStructures() before and after.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "appclient/connection/fitness_fields.h"
#include "appclient/connection/shared_structure.h"
#include "appclient/connection/structure_cache.h"
#include "connection/connection_fixture.h"
#include "core/fn_access.h"
#include "core/objects/streamable.h"
#include "core/stream/stream.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

using namespace kov;
using namespace kov::appclient;
using namespace kov::protocol;
using kov::test_support::ScriptedLogon;
using kov::test_support::TempFolder;

namespace {

// Two calls with the same arguments give equal definitions, so the tests rebuild a table to work
// out the hash or stream bytes they expect instead of keeping the first object.
std::unique_ptr<schema::TTableInfo> Table(const std::string& name, const std::string& description) {
  auto table = std::make_unique<schema::TTableInfo>();
  table->SetTableName(name);
  table->SetTableDescription(description);
  return table;
}

// Tables are added in the order given; the tests rely on it when they compare requests and cache
// files position by position.
std::shared_ptr<schema::TTableStructure> Structure(
    const std::vector<std::pair<std::string, std::string>>& tables) {
  auto structure = std::make_shared<schema::TTableStructure>();
  for (const auto& [name, description] : tables) structure->AddObject(name, Table(name, description));
  return structure;
}

// Writes the string list of definitions field by field.
void WriteTables(TCommandStream& reply,
                 const std::vector<std::pair<std::string, std::string>>& tables) {
  core::writeIntToStream(static_cast<int32_t>(tables.size()), reply);
  for (const auto& [name, description] : tables) {
    core::writeStringToStream(name, reply);
    // A 1 here says that an object follows the name. The list of deleted tables writes 0 and goes
    // straight on without one.
    core::writeByteToStream(1, reply);
    Table(name, description)->WriteToStream(reply);
  }
}

// Keeps the structure's own order, so a comparison also checks where a merge put each table.
std::vector<std::string> Names(const schema::TTableStructure& structure) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < structure.Count(); ++i) names.push_back(structure.Strings(i));
  return names;
}

std::string FileBytes(const std::string& file) { return TempFolder::Read(file); }

}  // namespace

// The answer treats the three cached tables and one new one differently: JOB comes changed, BKG is
// new, OLD is named as deleted and RES is not mentioned, which means the cached definition still
// holds.
TEST_F(ScriptedLogon, SchemaFetchSendsCachedHashesAndMergesTheAnswer) {
  // This has to be the folder the connection reads at logon; with another one the cache would seem
  // empty and the request would list no tables.
  const std::string folder = cache_.str() + "KOV_129/11/";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(SaveStructureCache(
      folder, *Structure({{"OLD", "Old"}, {"RES", "Resources"}, {"JOB", "Jobs"}})));

  std::vector<std::tuple<std::string, int32_t, int32_t>> asked;
  // The request holds a count, then a name, a byte and a hash for each table. The reply has four
  // parts whose order is fixed: changed or new tables, scripts, functional access rights, deleted
  // tables.
  server->script[cmGetStructure] = [&](TCommandStream& request, TCommandStream& reply) {
    const int32_t count = core::ReadIntFromStream(request);
    for (int32_t i = 0; i < count; ++i) {
      // Name and byte are read in statements of their own because C++ leaves the order in which
      // arguments are evaluated open; just the last read may stand inside the call.
      std::string name = core::ReadStringFromStream(request);
      const int32_t flag = core::ReadByteFromStream(request);
      asked.emplace_back(name, flag, core::ReadIntFromStream(request));
    }
    WriteTables(reply, {{"JOB", "Jobs changed"}, {"BKG", "Bookings"}});
    core::writeIntToStream(0, reply);  // no scripts
    core::TFunctionalAccessList rights;
    auto right = std::make_shared<core::TFnAccess>();
    right->AcceptableValues().Add("No");
    right->AcceptableValues().Add("Yes");
    right->SetAccessValue("Yes");
    rights.AddFnAccess("ChangeOwnPassword", right);
    rights.WriteToStream(reply);
    core::writeIntToStream(1, reply);  // deleted tables: names without objects
    // The cached table is called OLD, so its absence from the result also shows that deleted names
    // match whatever their case.
    core::writeStringToStream("old", reply);
    core::writeByteToStream(0, reply);
  };
  auto connection = Open();

  ASSERT_EQ(asked.size(), 3u);
  const std::vector<std::string> order = {"OLD", "RES", "JOB"};
  const std::vector<std::string> descriptions = {"Old", "Resources", "Jobs"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::get<0>(asked[i]), order[i]);
    EXPECT_EQ(std::get<1>(asked[i]), 1);
    // The cached table must hash like a freshly built one: a trip through the cache file may not
    // alter the hash.
    EXPECT_EQ(std::get<2>(asked[i]), Table(order[i], descriptions[i])->HashVal(0));
  }
  const auto structure = connection->StoredStructure();
  ASSERT_NE(structure, nullptr);
  // The server's tables come first, in the order of the reply, and the tables kept from the cache
  // follow them.
  EXPECT_EQ(Names(*structure), (std::vector<std::string>{"JOB", "BKG", "RES"}));
  EXPECT_EQ(structure->GetTableInfo("JOB")->TableDescription(), "Jobs changed");
  EXPECT_EQ(structure->GetTableInfo("RES")->TableDescription(), "Resources");
  // RES was read from the cache file, yet its owner must be the merged structure it now belongs
  // to.
  EXPECT_EQ(structure->GetTableInfo("RES")->OwningStructure(), structure.get());
  EXPECT_EQ(structure->ServerCode(), "KOV");
  // Only the resource table gets the fitness fields, FITNESS1 first.
  auto& fitness = structure->GetTableInfo("RES")->FunctionFieldsList();
  ASSERT_EQ(fitness.Count(), 2);
  EXPECT_EQ(fitness[0]->FieldName(), "FITNESS1");
  EXPECT_EQ(fitness[1]->FieldName(), "FITNESS");
  EXPECT_EQ(fitness[1]->FieldType(), core::ftFloat);
  EXPECT_EQ(fitness[1]->getNumericFormattingID(), 4);
  EXPECT_EQ(structure->GetTableInfo("JOB")->FunctionFieldsList().Count(), 0);
  ASSERT_NE(structure->FunctionalAccessList(), nullptr);
  EXPECT_TRUE(structure->FunctionalAccessList()->HasRequiredFunctionalAccess("ChangeOwnPassword",
                                                                              "Yes", -1, false));
}

// A second save moves the earlier file to .bch and puts the new one in .tch, so the table counts
// in the two headers are 2 and 1.
TEST(StructureCacheFiles, VersionDamageAndRotation) {
  TempFolder folder("structure-cache");
  const std::string dir = folder.str();
  EXPECT_TRUE(ReadStructureCache(dir).empty());  // no file

  ASSERT_TRUE(SaveStructureCache(dir, *Structure({{"RES", "first"}})));
  ASSERT_TRUE(SaveStructureCache(dir, *Structure({{"RES", "second"}, {"JOB", "Jobs"}})));
  EXPECT_FALSE(std::filesystem::exists(dir + "TblStructure.sch"));
  const std::string tch = FileBytes(dir + "TblStructure.tch");
  const std::string bch = FileBytes(dir + "TblStructure.bch");
  // The length of 8 is given because the literal contains zero bytes, at which a plain C string
  // would end. The header is two little-endian 32-bit numbers: 81 00 00 00 is 129 and 02 00 00 00
  // is 2.
  EXPECT_EQ(tch.substr(0, 8), std::string("\x81\0\0\0\x02\0\0\0", 8));  // 129, two tables
  EXPECT_EQ(bch.substr(0, 8), std::string("\x81\0\0\0\x01\0\0\0", 8));
  const TTableDefinitions read = ReadStructureCache(dir);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].first, "RES");
  EXPECT_EQ(read[0].second->TableDescription(), "second");

  struct Case {
    const char* name;
    std::string bytes;
  };
  // A first byte of 0x80 makes the version 128, and ff ff ff 7f claims 2147483647 tables with no
  // bytes behind them. In the file cut by three bytes RES is still complete, but a partly readable
  // file gives no tables at all.
  for (const Case& c : std::vector<Case>{{"other version", "\x80" + tch.substr(1)},
                                         {"cut short", tch.substr(0, tch.size() - 3)},
                                         {"huge count", tch.substr(0, 4) + "\xff\xff\xff\x7f"},
                                         {"empty", ""}}) {
    SCOPED_TRACE(c.name);
    // The .bch file stays intact throughout, so an empty result also shows that the reader does
    // not fall back to it.
    TempFolder::Write(dir + "TblStructure.tch", c.bytes);
    EXPECT_TRUE(ReadStructureCache(dir).empty());
  }
}

// Each form is the definition's own stream form, seen in the file's bytes,
// and stays valid after the file is replaced; a file that does not read
// whole gives no forms.
TEST(StructureCacheFiles, FormsAreEachDefinitionsBytes) {
  TempFolder folder("structure-forms");
  const std::string dir = folder.str();
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"RES", "Resources"}, {"JOB", "Jobs"}, {"BKG", std::string(300, 'b')}};
  ASSERT_TRUE(SaveStructureCache(dir, *Structure(tables)));
  TDefinitionForms forms;
  const TTableDefinitions read = ReadStructureCache(dir, {}, &forms);
  ASSERT_EQ(read.size(), tables.size());
  ASSERT_EQ(forms.size(), tables.size());
  // Saving between the read and the comparison matters: a form that looked into the current file
  // would now show "other" for RES.
  ASSERT_TRUE(SaveStructureCache(dir, *Structure({{"RES", "other"}})));
  for (size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE(tables[i].first);
    core::TMemoryStream own;
    Table(tables[i].first, tables[i].second)->WriteToStream(own);
    EXPECT_EQ(forms.at(i), std::string_view(reinterpret_cast<const char*>(own.Memory()),
                                            static_cast<size_t>(own.Size())));
  }
  // Valid indexes are 0 to 2, so 3 is the first one past the end.
  EXPECT_THROW(forms.at(tables.size()), std::out_of_range);

  const std::string whole = FileBytes(dir + "TblStructure.tch");
  // Losing two bytes damages the last definition alone, yet the forms of the first two must not be
  // handed out either.
  TempFolder::Write(dir + "TblStructure.tch", whole.substr(0, whole.size() - 2));
  TDefinitionForms cut;
  EXPECT_TRUE(ReadStructureCache(dir, {}, &cut).empty());
  EXPECT_EQ(cut.size(), 0u);
}

// The time is a parameter, so an hour passes without waiting. Entries are kept by user number: 6
// finds nothing while 5 is stored.
TEST(SharedStructures, EntriesLastUnderAnHour) {
  ClearSharedStructures();
  const auto t0 = std::chrono::system_clock::now();
  auto structure = Structure({{"RES", "Resources"}});
  auto rights = core::TFunctionalAccessList::Create();
  SaveSharedUserStructure(5, structure, rights, t0);
  std::shared_ptr<core::TFunctionalAccessList> got;
  EXPECT_EQ(GetSharedStructure(6, got, t0), nullptr);
  EXPECT_EQ(GetSharedStructure(5, got, t0 + std::chrono::minutes(59)), structure);
  EXPECT_EQ(got, rights);
  // The limit itself is excluded: 59 minutes still finds the entry, exactly one hour does not.
  // This lookup also removes it, which is why asking again with t0, when it would be fresh, finds
  // nothing.
  EXPECT_EQ(GetSharedStructure(5, got, t0 + std::chrono::hours(1)), nullptr);
  EXPECT_EQ(GetSharedStructure(5, got, t0), nullptr);  // the old entry is gone
  ClearSharedStructures();
}

TEST_F(ScriptedLogon, SharedSchemaIsFetchedOncePerUser) {
  // An entry left by an earlier test would serve both logons, and the count below would be 0
  // instead of 1.
  ClearSharedStructures();
  schema::TRecordLayerSettings shared;
  shared.SharedStructure = true;
  schema::SetRecordLayerSettings(shared);
  auto first = Open();
  auto second = Open();
  int fetches = 0;
  for (const auto& m : server->received)
    if (m.kind == ctObjectCommand && m.command == cmGetStructure) ++fetches;
  EXPECT_EQ(fetches, 1);
  // Compares pointers: both connections hold the same object, not equal copies.
  EXPECT_EQ(first->StoredStructure(), second->StoredStructure());
  EXPECT_EQ(first->CacheDirectory(), "");  // a shared schema has no cache files
  ClearSharedStructures();
}

// Logons side by side: a fetch of the connection's own schema runs while
// another thread holds the shared-schema lock; only a fetch of the shared
// schema waits for it.
TEST_F(ScriptedLogon, OnlySharedSchemaFetchesWaitForTheSharedSchemaLock) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared schema" : "own schema");
    // A server of its own: the first pass's connection closed the last.
    server = std::make_shared<test_support::ScriptedServer>();
    Next() = server;
    Script(test_support::LogonReply{});
    // The shared pass has to fetch for real; a leftover entry could answer it without one.
    ClearSharedStructures();
    schema::TRecordLayerSettings settings;
    settings.SharedStructure = shared;
    schema::SetRecordLayerSettings(settings);
    std::promise<void> held, release;
    std::thread holder([&] {
      std::lock_guard guard(SharedStructureLock());
      held.set_value();
      release.get_future().wait();
    });
    // Waits until the holder really has the lock; otherwise the logon could get there first and
    // prove nothing.
    held.get_future().wait();
    auto logon = std::async(std::launch::async, [this] { return Open(); });
    // The own-schema pass returns as soon as the logon is done, so 30 seconds is just a ceiling
    // for slow machines. The shared pass is expected to run out of time and costs its full 300 ms.
    const bool ranBeside =
        logon.wait_for(std::chrono::milliseconds(shared ? 300 : 30000)) == std::future_status::ready;
    // The lock must be freed before logon.get(): in the shared pass the logon cannot finish until
    // then, and the test would hang.
    release.set_value();
    holder.join();
    EXPECT_EQ(ranBeside, !shared);
    // get() also rethrows whatever Open() threw on the other thread.
    EXPECT_NE(logon.get()->StoredStructure(), nullptr);
  }
  ClearSharedStructures();
}

TEST(FitnessFields, FirstInTheFunctionFieldsAndNeverTwice) {
  auto table = Table("RES", "Resources");
  // The second round repeats both calls on a table that already has the fields, so the count must
  // stay 2 and not become 4.
  for (int round = 0; round < 2; ++round) {
    AddFitnessFnCalcField(*table, 0, 9);
    AddFitnessFnCalcField(*table, 1, 9);
  }
  auto& fields = table->FunctionFieldsList();
  ASSERT_EQ(fields.Count(), 2);
  EXPECT_EQ(fields[0]->FieldName(), "FITNESS1");
  EXPECT_EQ(fields[1]->FieldName(), "FITNESS");
  EXPECT_EQ(fields[0]->getNumericFormattingID(), 9);
}

// With the client's own fields included, the hash would differ from that of the server's
// definition although the table had not changed.
TEST_F(ScriptedLogon, CachedResourceTableIsHashedWithoutTheClientsOwnFitnessFields) {
  // The session's schema, as saved at close, carries the fitness fields the
  // fetch gave the resource table; the server's definition does not.
  const std::string folder = cache_.str() + "KOV_129/11/";
  std::filesystem::create_directories(folder);
  auto saved = Structure({{"RES", "Resources"}});
  AddFitnessFnCalcField(*saved->GetTableInfo("RES"), 0, 4);
  AddFitnessFnCalcField(*saved->GetTableInfo("RES"), 1, 4);
  ASSERT_TRUE(SaveStructureCache(folder, *saved));

  int32_t askedHash = 0;
  server->script[cmGetStructure] = [&](TCommandStream& request, TCommandStream& reply) {
    // A failed ASSERT_EQ returns from this lambda and does not itself end the test.
    ASSERT_EQ(core::ReadIntFromStream(request), 1);
    EXPECT_EQ(core::ReadStringFromStream(request), "RES");
    // The byte is not needed but must be consumed, since the hash comes after it.
    core::ReadByteFromStream(request);
    askedHash = core::ReadIntFromStream(request);
    test_support::AnswerEmptyStructure(request, reply);  // nothing changed
  };
  auto connection = Open();

  EXPECT_EQ(askedHash, Table("RES", "Resources")->HashVal(0));
  // Kept from the cache, with the fitness fields once each.
  auto& fields = connection->StoredStructure()->GetTableInfo("RES")->FunctionFieldsList();
  ASSERT_EQ(fields.Count(), 2);
  EXPECT_EQ(fields[0]->FieldName(), "FITNESS1");
  EXPECT_EQ(fields[1]->FieldName(), "FITNESS");
}
