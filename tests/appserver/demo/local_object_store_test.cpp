// The object store's own SQL over a session of the SQLITE driver on the
// demonstration database (a session without a server between it and the
// file): saving writes one POB row and one POP row per property, saving
// again replaces the POP rows, finding re-creates objects of a registered
// class, and deleting removes both tables' rows or, refused, raises and
// keeps them. Every row is read back through the sqlite3 program.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appserver/sqlite/sqlite_driver.h"
#include "core/objects/class_registry.h"
#include "core/objects/property_table.h"
#include "database/driver_registry.h"
#include "database/object_store/db_obj_streamer.h"
#include "database/session.h"
#include "demo_support.h"
#include "security/script_evaluator.h"
#include "settings_guard.h"
#include "support/error_of.h"

namespace kov::appserver {
namespace {

using core::RPropertyComparison;
using core::Variant;
using demo_test::DemoFile;

// A streamable class for these tests alone, with one text, one integer and one floating-point
// property, so that a saved object fills each of the value columns POP_STR, POP_INT and POP_FLOAT.
class TSavedSelection : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TSavedSelection"; }
  // The same class value is given to the factory when a test registers the class, which ties the
  // registration to this type.
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TSavedSelection>();
  }
  // The table is built on the first call and kept for the program's life. It extends the base
  // class's table, and the names given here are the ones stored in POP_PROP and used in
  // comparisons.
  static const core::TPropertyTable& ClassProperties() {
    static const core::TPropertyTable table =
        core::TPropertyTableBuilder<TSavedSelection>(&core::TStreamableObject::ClassProperties())
            .String("Name", &TSavedSelection::name, &TSavedSelection::setName)
            .Integer("Kind", &TSavedSelection::kind, &TSavedSelection::setKind)
            .Float("Share", &TSavedSelection::share, &TSavedSelection::setShare)
            .Build();
    return table;
  }
  // Being virtual, this lets code that holds only a TStreamableObject reach the properties of the
  // real class.
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  const std::string& name() const { return Name; }
  void setName(const std::string& v) { Name = v; }
  int32_t kind() const { return Kind; }
  void setKind(int32_t v) { Kind = v; }
  double share() const { return Share; }
  void setShare(double v) { Share = v; }

  std::string Name;
  int32_t Kind = 0;
  double Share = 0;
};

TSavedSelection Selection(const std::string& name, int32_t kind, double share) {
  TSavedSelection s;
  s.Name = name;
  s.Kind = kind;
  s.Share = share;
  return s;
}

// Builds one condition for CreateMatchingObjects: Compare("Kind", "=", 2) asks for objects whose
// Kind is 2.
RPropertyComparison Compare(const std::string& name, const std::string& op, Variant value) {
  RPropertyComparison c;
  c.PropertyName = name;
  c.ComparisonOperator = op;
  c.ComparisonValue = std::move(value);
  return c;
}

// The settings are built from the demo file, so demo_ must stay declared before settings_. The
// session is opened in the constructor's body, when both exist, and is destroyed before them.
class LocalObjectStoreTest : public ::testing::Test {
 protected:
  LocalObjectStoreTest() {
    security::RegisterSecurityLogic();
    RegisterSqliteDriver();
    // The driver code is looked up among the registered drivers, so the registration above must
    // come first. The file and the logon name are likewise set before Open.
    session_ = database::GenericCreateDatabase(kSqliteDriverCode);
    session_->SetDatabaseName(demo_.path());
    session_->SetNetworkLogon("Administrator");
    session_->Open();
  }

  database::TDBObjStreamer& Store() { return session_->GetObjStreamer(); }
  // One line per property in the order Kind, Name, Share, with columns parted by a bar and a null
  // left empty: an integer 3 reads "Kind||3|". Other properties of the object are filtered out.
  std::string Rows(int32_t id) const {
    return demo_.Query(
        "SELECT POP_PROP, POP_STR, POP_INT, POP_FLOAT FROM POP WHERE POP_POB_ID = " +
        std::to_string(id) + " AND POP_PROP IN ('Name', 'Kind', 'Share') ORDER BY POP_PROP;");
  }
  std::string Count(const std::string& table, const std::string& idColumn, int32_t id) const {
    return demo_.Query("SELECT count(*) FROM " + table + " WHERE " + idColumn + " = " +
                       std::to_string(id) + ";");
  }

  DemoFile demo_{"local_object_store"};
  sql::testing::ScopedDataLayerSettings settings_{demo_test::DemoDataLayerSettings(demo_)};
  std::unique_ptr<database::TQ3Database> session_;
};

TEST_F(LocalObjectStoreTest, SavingWritesTheRowsAndSavingAgainReplacesThem) {
  TSavedSelection selection = Selection("Mine", 3, 0.25);
  const int32_t id = Store().SaveObject(selection, false);
  EXPECT_GT(id, 0);
  EXPECT_EQ(selection.SavedID(), id);
  EXPECT_EQ(demo_.Query("SELECT POB_CLASS FROM POB WHERE POB_ID = " + std::to_string(id) + ";"),
            "TSavedSelection");
  EXPECT_EQ(Rows(id), "Kind||3|\nName|Mine||\nShare|||0.25");

  selection.Name = "Renamed";
  // With false, an object that already has an ID keeps it. Three lines in the next check show that
  // the old property rows were replaced, not added to.
  EXPECT_EQ(Store().SaveObject(selection, false), id);
  EXPECT_EQ(Rows(id), "Kind||3|\nName|Renamed||\nShare|||0.25");
  TSavedSelection copy = selection;
  // With true, the object is stored as a new one under another ID, though it was copied from a
  // saved object.
  const int32_t second = Store().SaveObject(copy, true);
  EXPECT_NE(second, id);
  EXPECT_EQ(demo_.Query("SELECT count(*) FROM POB WHERE POB_CLASS = 'TSavedSelection';"), "2");

  // LoadObject fills an object the caller made, so the class need not be registered here. It
  // starts with an empty name and zeros, so the values checked below come from the store.
  TSavedSelection loaded;
  Store().LoadObject(id, loaded);
  EXPECT_EQ(loaded.SavedID(), id);
  EXPECT_EQ(loaded.Name, "Renamed");
  EXPECT_EQ(loaded.Kind, 3);
  EXPECT_DOUBLE_EQ(loaded.Share, 0.25);
}

TEST_F(LocalObjectStoreTest, MatchingObjectsAreMadeOfTheirRegisteredClass) {
  std::vector<int32_t> ids;
  // Kind 2 belongs to the first and third objects, so a search for it must pass over the second.
  for (TSavedSelection s : {Selection("one", 2, 1), Selection("two", 5, 2), Selection("three", 2, 3)})
    ids.push_back(Store().SaveObject(s, false));
  const std::vector<RPropertyComparison> kindTwo = {Compare("Kind", "=", Variant(int32_t{2}))};
  {
    // The registration lasts until the closing brace of this block, which the last check of the
    // test relies on.
    const core::TScopedFactoryRegistration registered(
        core::StreamableFactory(), core::StreamableClassOf<TSavedSelection>(), "Saved selection");
    // A limit of -1 returns every match, while the limit of 1 further down cuts the same two
    // matches to one.
    const auto objects = Store().CreateMatchingObjects("TSavedSelection", kindTwo, -1);
    // This must stop the test on a wrong count, since the loop indexes the two expected entries by
    // position.
    ASSERT_EQ(objects.size(), 2u);
    const std::vector<std::pair<int32_t, std::string>> expected = {{ids[0], "one"},
                                                                   {ids[2], "three"}};
    for (size_t i = 0; i < objects.size(); ++i) {
      // The cast succeeds only if the store made a real TSavedSelection and not just some
      // streamable object.
      const auto* made = dynamic_cast<const TSavedSelection*>(objects[i].get());
      ASSERT_NE(made, nullptr) << i;
      EXPECT_EQ(made->SavedID(), expected[i].first);
      EXPECT_EQ(made->Name, expected[i].second);
      EXPECT_EQ(made->Kind, 2);
    }
    EXPECT_EQ(Store().CreateMatchingObjects("TSavedSelection", kindTwo, 1).size(), 1u);
    // No match gives an empty result, not an error.
    EXPECT_TRUE(Store()
                    .CreateMatchingObjects("TSavedSelection",
                                           {Compare("Kind", "=", Variant(int32_t{9}))}, -1)
                    .empty());
  }
  // Once the registration has ended the class cannot be made.
  EXPECT_EQ(test_support::ErrorOf([&] { Store().CreateMatchingObjects("TSavedSelection", kindTwo, -1); }),
            "No streamable class named TSavedSelection");
}

TEST_F(LocalObjectStoreTest, DeletingRemovesBothTablesRowsAndARefusalKeepsThem) {
  TSavedSelection gone = Selection("gone", 1, 1);
  const int32_t id = Store().SaveObject(gone, false);
  TSavedSelection kept = Selection("kept", 1, 1);
  const int32_t keptID = Store().SaveObject(kept, false);
  // The second object stays in place for the refused delete below.
  Store().DeleteObject(id);
  EXPECT_EQ(Count("POB", "POB_ID", id), "0");
  EXPECT_EQ(Count("POP", "POP_POB_ID", id), "0");
  EXPECT_NO_THROW(Store().DeleteObject(id)) << "an unknown ID";

  // The POP rows go first; the refused POB delete must take them back.
  demo_.Sqlite3Write(
      "CREATE TRIGGER keep_pob BEFORE DELETE ON POB BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  // The trigger's own text must reach the caller. RAISE(ABORT) undoes only the statement that
  // failed, so the property rows deleted before it come back only if the whole transaction is
  // rolled back.
  EXPECT_NE(test_support::ErrorOf([&] { Store().DeleteObject(keptID); }).find("kept"),
            std::string::npos);
  EXPECT_EQ(Count("POB", "POB_ID", keptID), "1");
  // The share was given as the whole number 1 but is stored as a floating-point value, so it reads
  // back as 1.0.
  EXPECT_EQ(Rows(keptID), "Kind||1|\nName|kept||\nShare|||1.0");
  // A transaction left open after the error would take in whatever the session did next.
  EXPECT_FALSE(session_->GetInTransaction());
}

}  // namespace
}  // namespace kov::appserver
