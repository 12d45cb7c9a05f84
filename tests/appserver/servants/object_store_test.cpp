// The object store over the data path, in-process and over TCP: objects
// saved by one session come back to another, in the rows the sqlite3
// program reads from POB and POP; finding by property comparisons binds
// names and values and refuses operators it does not know; numbers are
// stored and compared the same whatever the process's number format;
// deleting removes both tables' rows, and a refused delete raises. The
// tests share one server per transport, its file put back as it started
// at each test's end.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appclient/data/dist_obj_streamer.h"
#include "core/locale/locale_info.h"
#include "core/objects/class_registry.h"
#include "database/object_store/db_obj_streamer.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/restoring_fixture.h"
#include "datapath/datapath_queries.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

using core::RPropertyComparison;
using core::Variant;

class TStoredChoice : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TStoredChoice"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TStoredChoice>();
  }
  static const core::TPropertyTable& ClassProperties() {
    static const core::TPropertyTable table =
        core::TPropertyTableBuilder<TStoredChoice>(&core::TStreamableObject::ClassProperties())
            .String("Name", &TStoredChoice::name, &TStoredChoice::setName)
            .Integer("FavType", &TStoredChoice::favType, &TStoredChoice::setFavType)
            .Boolean("Global", &TStoredChoice::global, &TStoredChoice::setGlobal)
            .Float("Ratio", &TStoredChoice::ratio, &TStoredChoice::setRatio)
            .Build();
    return table;
  }
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  const std::string& name() const { return Name; }
  void setName(const std::string& v) { Name = v; }
  int32_t favType() const { return FavType; }
  void setFavType(int32_t v) { FavType = v; }
  bool global() const { return Global; }
  void setGlobal(bool v) { Global = v; }
  double ratio() const { return Ratio; }
  void setRatio(double v) { Ratio = v; }

  std::string Name;
  int32_t FavType = 0;
  bool Global = false;
  double Ratio = 0;
};

TStoredChoice Choice(const std::string& name, int32_t favType, bool global, double ratio) {
  TStoredChoice c;
  c.Name = name;
  c.FavType = favType;
  c.Global = global;
  c.Ratio = ratio;
  return c;
}

RPropertyComparison Compare(const std::string& name, const std::string& op, Variant value) {
  RPropertyComparison c;
  c.PropertyName = name;
  c.ComparisonOperator = op;
  c.ComparisonValue = std::move(value);
  return c;
}

// Restores the process's number format when the test ends.
class LocaleScope {
 public:
  LocaleScope() : saved_(core::CurrentLocale::Info()) {}
  ~LocaleScope() { core::CurrentLocale::SetInfo(saved_); }

 private:
  core::LocaleInfo saved_;
};

class ObjectStoreTest : public RestoringServerDataPathTest {
 protected:
  void ExpectTheStartingRowsThenSave(const std::string& name);
  std::unique_ptr<database::TQ3Database> Admin() { return LogOn("Administrator", kAdminPassword); }
  std::string Rows(int32_t id) {
    return server_->Sqlite3(
        "SELECT POP_PROP, POP_STR, POP_DATE, POP_INT, POP_FLOAT FROM POP WHERE POP_POB_ID = " +
        std::to_string(id) + " AND POP_PROP IN ('Name', 'FavType', 'Global', 'Ratio') "
        "ORDER BY POP_PROP;");
  }
  std::string Count(const std::string& sql) {
    const std::string out = server_->Sqlite3(sql);
    return out.substr(0, out.find('\n'));
  }
};

TEST_P(ObjectStoreTest, SavedObjectsComeBackToAnotherSessionFromTheirRows) {
  int32_t id = 0;
  {
    std::unique_ptr<database::TQ3Database> writer = Admin();
    auto current = database::MakeCurrent(*writer);
    database::TDBObjStreamer& store = writer->GetObjStreamer();
    ASSERT_NE(dynamic_cast<appclient::TDistObjStreamer*>(&store), nullptr);
    TStoredChoice choice = Choice("A", 3, false, 0.25);
    id = store.SaveObject(choice, false);
    EXPECT_GT(id, 0);
    EXPECT_EQ(choice.SavedID(), id);
    choice.Name = "B";
    EXPECT_EQ(store.SaveObject(choice, false), id);
    TStoredChoice copy = choice;
    const int32_t second = store.SaveObject(copy, true);
    EXPECT_NE(second, id);
    EXPECT_EQ(Count("SELECT count(*) FROM POB WHERE POB_CLASS = 'TStoredChoice';"), "2");
  }
  EXPECT_EQ(Rows(id), "FavType|||3|\nGlobal|False|||\nName|B|||\nRatio||||0.25");
  std::unique_ptr<database::TQ3Database> reader = Admin();
  auto current = database::MakeCurrent(*reader);
  TStoredChoice loaded;
  reader->GetObjStreamer().LoadObject(id, loaded);
  EXPECT_EQ(loaded.SavedID(), id);
  EXPECT_EQ(loaded.Name, "B");
  EXPECT_EQ(loaded.FavType, 3);
  EXPECT_FALSE(loaded.Global);
  EXPECT_DOUBLE_EQ(loaded.Ratio, 0.25);
}

TEST_P(ObjectStoreTest, FindingBindsNamesAndValuesAndRefusesUnknownOperators) {
  std::unique_ptr<database::TQ3Database> session = Admin();
  auto current = database::MakeCurrent(*session);
  database::TDBObjStreamer& store = session->GetObjStreamer();
  std::vector<int32_t> ids;
  for (TStoredChoice c : {Choice("one", 2, false, 1), Choice("two", 2, true, 2),
                          Choice("three", 5, false, 3), Choice("it's", 2, false, 4)})
    ids.push_back(store.SaveObject(c, false));

  EXPECT_EQ(store.GetMatchingIDs("TStoredChoice",
                                 {Compare("Global", "=", Variant("False")),
                                  Compare("FavType", "=", Variant(int32_t{2}))},
                                 -1),
            (std::vector<int32_t>{ids[0], ids[3]}));
  EXPECT_EQ(store.GetMatchingIDs("TStoredChoice", {Compare("Name", "=", Variant("it's"))}, -1),
            (std::vector<int32_t>{ids[3]}));
  // An empty operator only asks for the property's row.
  EXPECT_EQ(store.GetMatchingIDs("TStoredChoice", {Compare("FavType", "", Variant(int32_t{9}))}, 2),
            (std::vector<int32_t>{ids[0], ids[1]}));
  // Quotes in names and classes stay inside their bound values.
  EXPECT_TRUE(store.GetMatchingIDs("TStoredChoice", {Compare("x' or '1'='1", "", Variant())}, -1)
                  .empty());
  EXPECT_TRUE(store.GetMatchingIDs("x' or '1'='1", {}, -1).empty());
  EXPECT_THROW(store.GetMatchingIDs("TStoredChoice",
                                    {Compare("FavType", "= 2 or 1 = 1 --", Variant(int32_t{2}))},
                                    -1),
               database::EObjectStoreComparison);

  const std::vector<int32_t> found =
      store.GetMatchingIDs("TStoredChoice", {Compare("FavType", ">", Variant(int32_t{4}))}, -1);
  ASSERT_EQ(found, (std::vector<int32_t>{ids[2]}));
  // Objects are paired with their stored values by ID, whatever the order.
  TStoredChoice first, third;
  store.LoadObjects({ids[2], ids[0]}, {&third, &first});
  EXPECT_EQ(third.Name, "three");
  EXPECT_EQ(first.Name, "one");
  EXPECT_EQ(first.SavedID(), ids[0]);

  // Objects made by class name, of the class registered while it lasts.
  const core::TScopedFactoryRegistration registered(
      core::StreamableFactory(), core::StreamableClassOf<TStoredChoice>(), "Stored choice");
  const auto made = store.CreateMatchingObjects(
      "TStoredChoice", {Compare("FavType", "=", Variant(int32_t{2})),
                        Compare("Global", "=", Variant("True"))}, -1);
  ASSERT_EQ(made.size(), 1u);
  const auto* two = dynamic_cast<const TStoredChoice*>(made[0].get());
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->Name, "two");
  EXPECT_EQ(two->SavedID(), ids[1]);
}

TEST_P(ObjectStoreTest, NumbersAreStoredAndComparedAlikeWhateverTheNumberFormat) {
  const LocaleScope restore;
  core::LocaleInfo comma = core::CurrentLocale::Info();
  comma.decimal_symbol = ",";
  comma.thousands_separator = ".";
  core::CurrentLocale::SetInfo(comma);
  std::unique_ptr<database::TQ3Database> session = Admin();
  auto current = database::MakeCurrent(*session);
  database::TDBObjStreamer& store = session->GetObjStreamer();
  TStoredChoice c = Choice("half", 1, false, 2.5);
  const int32_t id = store.SaveObject(c, false);
  EXPECT_EQ(Count("SELECT POP_FLOAT FROM POP WHERE POP_PROP = 'Ratio' AND POP_POB_ID = " +
                  std::to_string(id) + ";"),
            "2.5");
  EXPECT_EQ(store.GetMatchingIDs("TStoredChoice", {Compare("Ratio", "=", Variant(2.5))}, -1),
            (std::vector<int32_t>{id}));
  EXPECT_EQ(store.GetMatchingIDs("TStoredChoice", {Compare("Ratio", "<", Variant(2.25))}, -1),
            (std::vector<int32_t>{}));
}

TEST_P(ObjectStoreTest, DeletingRemovesBothTablesRowsAndARefusalRaises) {
  std::unique_ptr<database::TQ3Database> session = Admin();
  auto current = database::MakeCurrent(*session);
  database::TDBObjStreamer& store = session->GetObjStreamer();
  TStoredChoice c = Choice("gone", 1, false, 1);
  const int32_t id = store.SaveObject(c, false);
  TStoredChoice kept = Choice("kept", 1, false, 1);
  const int32_t keptID = store.SaveObject(kept, false);
  store.DeleteObject(id);
  const std::string where = " WHERE POB_ID = " + std::to_string(id) + ";";
  EXPECT_EQ(Count("SELECT count(*) FROM POB" + where), "0");
  EXPECT_EQ(Count("SELECT count(*) FROM POP WHERE POP_POB_ID = " + std::to_string(id) + ";"), "0");
  // A missing object is an error, never a delete that worked.
  EXPECT_ANY_THROW(store.DeleteObject(id));

  // The database refuses to lose the object: the delete raises and both
  // tables keep their rows.
  server_->Sqlite3Write(
      "CREATE TRIGGER keep_pob BEFORE DELETE ON POB BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  EXPECT_ANY_THROW(store.DeleteObject(keptID));
  EXPECT_EQ(Count("SELECT count(*) FROM POB WHERE POB_ID = " + std::to_string(keptID) + ";"), "1");
  EXPECT_NE(Count("SELECT count(*) FROM POP WHERE POP_POB_ID = " + std::to_string(keptID) + ";"),
            "0");
}

// Row rules on POP limit what a user reads of stored objects: the object
// store answers jsmith no more of an object than a query of POP shows him.
TEST_P(ObjectStoreTest, TheStoreAnswersOnlyThePropertyRowsTheUserMayRead) {
  int32_t id = 0;
  {
    std::unique_ptr<database::TQ3Database> admin = Admin();
    auto current = database::MakeCurrent(*admin);
    TStoredChoice c = Choice("theirs", 7, true, 0.5);
    id = admin->GetObjStreamer().SaveObject(c, false);
  }
  // Role 5 (jsmith's) reads the Name rows of POP and no others.
  server_->Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (5, 'POP', '', 'POP_PROP', 'Name', 1), (5, 'POP', '', 'POP_PROP', '*', 0);");
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  std::unique_ptr<sql::Tq3SQL> object;
  {
    auto current = database::MakeCurrent(*jsmith);
    object = jsmith->GetSQLObject();
  }
  object->AddSQLTable("POP", "POP");
  object->AddSQLField("POP", "POP_PROP");
  object->SetCondition("POP_POB_ID = " + std::to_string(id));
  EXPECT_EQ(RunQuery(*jsmith, *object, {"POP_PROP"}).rows, (std::vector<std::string>{"Name"}));

  auto current = database::MakeCurrent(*jsmith);
  TStoredChoice loaded;
  jsmith->GetObjStreamer().LoadObject(id, loaded);
  EXPECT_EQ(loaded.Name, "theirs");
  EXPECT_EQ(loaded.FavType, 0);
  EXPECT_FALSE(loaded.Global);
}

// Row rules on POP limit what a user changes of stored objects: jsmith, who
// may change only the Name rows, cannot have the store write the others.
TEST_P(ObjectStoreTest, TheStoreChangesOnlyThePropertyRowsTheUserMayChange) {
  int32_t id = 0;
  {
    std::unique_ptr<database::TQ3Database> admin = Admin();
    auto current = database::MakeCurrent(*admin);
    TStoredChoice c = Choice("theirs", 7, true, 0.5);
    id = admin->GetObjStreamer().SaveObject(c, false);
  }
  server_->Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (5, 'POP', '', 'POP_PROP', 'Name', 15), (5, 'POP', '', 'POP_PROP', '*', 1);");
  const std::string before = Rows(id);
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  auto current = database::MakeCurrent(*jsmith);
  TStoredChoice mine = Choice("mine", 1, false, 9);
  mine.SetSavedID(id);
  EXPECT_ANY_THROW(jsmith->GetObjStreamer().SaveObject(mine, false));
  EXPECT_EQ(Rows(id), before);
}

// POP's rules judge the rows a save writes: jsmith, who may add only Name
// rows, cannot have a new object stored with other values; nothing of it
// stays behind.
TEST_P(ObjectStoreTest, TheStoreAddsOnlyThePropertyRowsTheUserMayAdd) {
  server_->Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (5, 'POP', '', 'POP_PROP', 'Name', 15), (5, 'POP', '', 'POP_PROP', '*', 1);");
  const std::string all = "SELECT POB_ID, POB_CLASS FROM POB ORDER BY 1; "
                          "SELECT POP_ID, POP_POB_ID, POP_PROP FROM POP ORDER BY 1;";
  const std::string before = server_->Sqlite3(all);
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  auto current = database::MakeCurrent(*jsmith);
  TStoredChoice mine = Choice("mine", 1, false, 9);
  EXPECT_ANY_THROW(jsmith->GetObjStreamer().SaveObject(mine, true));
  EXPECT_EQ(server_->Sqlite3(all), before);
}

// POB's rules hold for the object's own row: jsmith reads objects of every
// class but changes only those of another, so he may neither replace nor delete one,
// also when it holds no values at all.
TEST_P(ObjectStoreTest, TheObjectsOwnRowRulesHoldForSaveAndDelete) {
  int32_t id = 0;
  {
    std::unique_ptr<database::TQ3Database> admin = Admin();
    auto current = database::MakeCurrent(*admin);
    TStoredChoice c = Choice("theirs", 7, true, 0.5);
    id = admin->GetObjStreamer().SaveObject(c, false);
  }
  server_->Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (5, 'POB', '', 'POB_CLASS', 'TOwnChoice', 15), "
      "(5, 'POB', '', 'POB_CLASS', '*', 1);");
  const std::string object = "SELECT POB_ID, POB_CLASS FROM POB WHERE POB_ID = " +
                             std::to_string(id) + "; SELECT POP_ID, POP_PROP, POP_STR FROM POP "
                             "WHERE POP_POB_ID = " + std::to_string(id) + " ORDER BY 1;";
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  auto current = database::MakeCurrent(*jsmith);
  struct Case {
    const char* change;
    bool withValues;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"replace", true, [&] {
         TStoredChoice mine = Choice("mine", 1, false, 9);
         mine.SetSavedID(id);
         jsmith->GetObjStreamer().SaveObject(mine, false);
       }},
      {"delete", true, [&] { jsmith->GetObjStreamer().DeleteObject(id); }},
      {"replace without values", false, [&] {
         TStoredChoice mine = Choice("mine", 1, false, 9);
         mine.SetSavedID(id);
         jsmith->GetObjStreamer().SaveObject(mine, false);
       }},
      {"delete without values", false, [&] { jsmith->GetObjStreamer().DeleteObject(id); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    if (!c.withValues)
      server_->Sqlite3Write("DELETE FROM POP WHERE POP_POB_ID = " + std::to_string(id) + ";");
    const std::string before = server_->Sqlite3(object);
    EXPECT_ANY_THROW(c.run());
    EXPECT_EQ(server_->Sqlite3(object), before);
  }
}

// POB's rules hold for reading too: an object whose own row jsmith may not
// read gives him none of its values, though a query of POP would.
TEST_P(ObjectStoreTest, AnObjectWhoseRowIsHiddenLoadsNothing) {
  int32_t id = 0;
  {
    std::unique_ptr<database::TQ3Database> admin = Admin();
    auto current = database::MakeCurrent(*admin);
    TStoredChoice c = Choice("theirs", 7, true, 0.5);
    id = admin->GetObjStreamer().SaveObject(c, false);
  }
  server_->Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (5, 'POB', '', 'POB_CLASS', 'TOwnChoice', 15), "
      "(5, 'POB', '', 'POB_CLASS', '*', 0);");
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  std::unique_ptr<sql::Tq3SQL> query;
  {
    auto current = database::MakeCurrent(*jsmith);
    query = jsmith->GetSQLObject();
  }
  query->AddSQLTable("POB", "POB");
  query->AddSQLField("POB", "POB_CLASS");
  query->SetCondition("POB_ID = " + std::to_string(id));
  ASSERT_TRUE(RunQuery(*jsmith, *query, {"POB_CLASS"}).rows.empty()) << "a query hides the row";
  auto current = database::MakeCurrent(*jsmith);
  TStoredChoice loaded;
  try {
    jsmith->GetObjStreamer().LoadObject(id, loaded);
  } catch (const std::exception&) {
  }
  EXPECT_NE(loaded.Name, "theirs");
  EXPECT_NE(loaded.FavType, 7);
}

// A save or delete of an object that is missing, whose own row the user may
// not read, or (saving) of another class gets one answer: the text tells
// nothing of objects the user may not see, and nothing is written.
TEST_P(ObjectStoreTest, MissingHiddenAndOtherClassObjectsGetOneAnswer) {
  int32_t hidden = 0;
  int32_t other = 0;
  {
    std::unique_ptr<database::TQ3Database> admin = Admin();
    auto current = database::MakeCurrent(*admin);
    TStoredChoice a = Choice("hidden", 2, true, 0.5);
    TStoredChoice b = Choice("other", 3, true, 0.5);
    hidden = admin->GetObjStreamer().SaveObject(a, false);
    other = admin->GetObjStreamer().SaveObject(b, false);
  }
  server_->Sqlite3Write(
      "UPDATE POB SET POB_CLASS = 'THiddenChoice' WHERE POB_ID = " + std::to_string(hidden) +
      "; UPDATE POB SET POB_CLASS = 'TOtherChoice' "
      "WHERE POB_ID = " +
      std::to_string(other) +
      ";"
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, "
      "TAC_LEVEL) VALUES (5, 'POB', '', 'POB_CLASS', 'TStoredChoice', 15), "
      "(5, 'POB', '', 'POB_CLASS', 'TOtherChoice', 15), "
      "(5, 'POB', '', 'POB_CLASS', '*', 0);");
  const int32_t missing = hidden + other + 1000;
  const std::string all = "SELECT POB_ID, POB_CLASS FROM POB ORDER BY 1; "
                          "SELECT POP_ID, POP_POB_ID, POP_PROP, POP_STR FROM POP ORDER BY 1;";
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  auto current = database::MakeCurrent(*jsmith);
  const auto save = [&](int32_t id) {
    TStoredChoice mine = Choice("mine", 1, false, 9);
    mine.SetSavedID(id);
    jsmith->GetObjStreamer().SaveObject(mine, false);
  };
  const auto remove = [&](int32_t id) { jsmith->GetObjStreamer().DeleteObject(id); };
  struct Case {
    const char* what;
    std::function<void(int32_t)> run;
    std::vector<int32_t> ids;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"save", save, {missing, hidden, other}, "No stored object # of class TStoredChoice"},
      {"delete", remove, {missing, hidden}, "No stored object #"},
  };
  for (const Case& c : cases) {
    std::string first;
    for (int32_t id : c.ids) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(id));
      const std::string before = server_->Sqlite3(all);
      std::string error;
      try {
        c.run(id);
      } catch (const std::exception& e) {
        error = e.what();
      }
      const std::string idText = std::to_string(id);
      const size_t at = error.find("No stored object " + idText);
      ASSERT_NE(at, std::string::npos) << error;
      error.replace(at + 17, idText.size(), "#");
      EXPECT_NE(error.find(c.answer), std::string::npos) << error;
      if (first.empty()) first = error;
      EXPECT_EQ(error, first);
      EXPECT_EQ(server_->Sqlite3(all), before);
    }
  }
}

// The suite's tests share a server per transport, whose file is put back at
// each test's end: each of these two tests saves the first object of its
// class where the other would find it, so whichever runs second fails if
// the first one's rows, trigger or rules were left behind. The ID each
// takes, and the rows each finds, are those of the server's start, the
// same in every test; another session reads back this test's own object,
// not one the earlier test saved under the same ID.
void ObjectStoreTest::ExpectTheStartingRowsThenSave(const std::string& name) {
  const std::string starting = server_->Sqlite3(
      "SELECT count(*) FROM POB; SELECT count(*) FROM POP; SELECT count(*) FROM TAC; "
      "SELECT count(*) FROM sqlite_master WHERE type = 'trigger';");
  EXPECT_EQ(Count("SELECT count(*) FROM POB WHERE POB_CLASS = 'TStoredChoice';"), "0");
  int32_t id = 0;
  {
    std::unique_ptr<database::TQ3Database> writer = Admin();
    auto current = database::MakeCurrent(*writer);
    TStoredChoice choice = Choice(name, 1, false, 1);
    id = writer->GetObjStreamer().SaveObject(choice, false);
  }
  struct Start {
    std::string rows;
    int32_t id = 0;
  };
  static std::map<Transport, Start> first;
  const auto [it, isFirst] = first.try_emplace(GetParam(), Start{starting, id});
  if (!isFirst) {
    EXPECT_EQ(starting, it->second.rows);
    EXPECT_EQ(id, it->second.id);
  }
  std::unique_ptr<database::TQ3Database> reader = Admin();
  auto current = database::MakeCurrent(*reader);
  EXPECT_EQ(reader->GetObjStreamer().GetMatchingIDs("TStoredChoice", {}, -1),
            (std::vector<int32_t>{id}));
  TStoredChoice loaded;
  reader->GetObjStreamer().LoadObject(id, loaded);
  EXPECT_EQ(loaded.Name, name);
}

TEST_P(ObjectStoreTest, ATestFindsNoneOfTheRowsAnEarlierTestWrote) {
  ExpectTheStartingRowsThenSave("first");
}

TEST_P(ObjectStoreTest, NorDoesTheOtherTestOfThatPair) { ExpectTheStartingRowsThenSave("second"); }

INSTANTIATE_TEST_SUITE_P(Transports, ObjectStoreTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Tls),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
