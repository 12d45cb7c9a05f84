// Table entities loaded by table code and id from the demonstration
// database, their attributes read and written by name, and their verbs
// checked against the session's entity logic; the sqlite3 program reads the
// same rows as the oracle.

#include <gtest/gtest.h>

#include "core/logic/logic_debugger.h"
#include "core/logic/reason_stack.h"
#include "core/text/string_list.h"
#include "demo/entity_demo_fixture.h"
#include "entity/impl/table_entity.h"
#include "entity/registry/entity_factories.h"

namespace kov::entity::testing {
namespace {

// The table entity's own tests, which write only rows.
class EntityDemoTest : public RestoringEntityDemoTest {};

std::shared_ptr<TTableEntity> Load(const std::string& table, int32_t id) {
  std::shared_ptr<IKovaniTableEntity> entity = TTableEntity::findTableEntity(table, id);
  auto object = std::dynamic_pointer_cast<TTableEntity>(entity);
  if (!object) throw Exception("not a table entity");
  return object;
}

std::string Text(const core::Variant& value) { return core::VarToStr(value); }

TEST_P(EntityDemoTest, AResourceLoadsByTableCodeAndIdWithTheStoredValues) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> res = Load("RES", 2);
  EXPECT_EQ(res->getTable(), "RES");
  EXPECT_EQ(res->getId(), 2);
  EXPECT_EQ(res->ClassName(), "TTableEntity");
  EXPECT_FALSE(res->isRepositoryDirty());
  for (const char* column : {"RES_DESCR", "RES_OFFICE", "RES_EMAIL", "RES_GRD_ID", "RES_USR_ID"})
    EXPECT_EQ(Text(res->getAttributeValue(column)),
              Sqlite3(std::string("SELECT ") + column + " FROM RES WHERE RES_ID = 2"))
        << column;
  // Every column of the table is an attribute.
  std::shared_ptr<IEntityAttributesProperties> properties = res->getAttributesProperties();
  core::TStringList names;
  for (int32_t i = 0; i < properties->getAttributeCount(); ++i)
    names.Add(properties->getAttributeName(i));
  core::TStringList columns;
  columns.SetText(Sqlite3("SELECT name FROM pragma_table_info('RES') ORDER BY name"));
  ASSERT_GT(columns.Count(), 10);
  for (int32_t i = 0; i < columns.Count(); ++i) {
    EXPECT_GE(names.IndexOf(columns[i]), 0) << columns[i];
    EXPECT_EQ(properties->getAttributeName(properties->getAttributeIndex(columns[i])), columns[i]);
  }
  EXPECT_TRUE(res->AttributeExists("res_descr"));
  EXPECT_FALSE(res->AttributeExists("RES_NOPE"));
}

TEST_P(EntityDemoTest, AttributesAreWrittenByNameWithTheFieldTypesDefaults) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> res = Load("RES", 2);
  auto listener = std::make_shared<CountingListener>();
  res->registerModelListener(listener);
  res->beginUpdate();
  res->setAttributeValue("res_descr", core::Variant("Smith, Jo"), false);
  res->setAttributeValue("RES_GRD_ID", core::Variant::Null(), false);
  res->setAttributeValue("RES_OFFICE", core::Variant::Null(), false);
  res->setAttributeValue("RES_ACTIVE_BIT", core::Variant::Null(), false);
  res->endUpdate();
  EXPECT_EQ(listener->calls, 1);
  EXPECT_EQ(Text(res->getAttributeValue("RES_DESCR")), "Smith, Jo");
  EXPECT_EQ(res->getAttributeValue("RES_GRD_ID").AsInteger(), -1);
  EXPECT_EQ(Text(res->getAttributeValue("RES_OFFICE")), "");
  EXPECT_FALSE(res->getAttributeValue("RES_ACTIVE_BIT").AsBoolean());
  EXPECT_TRUE(res->isRepositoryDirty());
  try {
    res->setAttributeValue("RES_NOPE", core::Variant(int32_t{1}), false);
    FAIL() << "no error";
  } catch (const EAttributeNotFound& e) {
    EXPECT_STREQ(e.what(), "Attribute not found: RES_NOPE");
  }
  EXPECT_THROW(res->getAttributeValue("RES_NOPE"), EAttributeNotFound);
  // Nothing reached the database.
  EXPECT_EQ(Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 2"), "Smith, John");
  // Reloading gives the stored row back, and says it changed.
  EXPECT_TRUE(res->refreshFromRepository());
  EXPECT_EQ(Text(res->getAttributeValue("RES_DESCR")), "Smith, John");
  EXPECT_FALSE(res->isRepositoryDirty());
  EXPECT_FALSE(res->refreshFromRepository());
}

TEST_P(EntityDemoTest, LinkedAndCalculatedFieldsAreReadThroughTheSession) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> res = Load("RES", 3);
  EXPECT_EQ(Text(res->getAttributeValue("GRD.GRD_DESCR")),
            Sqlite3("SELECT GRD_DESCR FROM RES JOIN GRD ON RES_GRD_ID = GRD_ID WHERE RES_ID = 3"));
  EXPECT_EQ(res->getAttributeValue("ResOverallocationThreshold").AsInteger(),
            std::stoi(Sqlite3("SELECT CDE_VAL FROM CDE WHERE CDE_CAT = 'ALC' AND "
                              "CDE_CODE = 'THRESHOLD'")));
  // The logic language's paths through the entity: its kind, and a link.
  core::TStringList path;
  path.Add("entity");
  EXPECT_EQ(Text(res->getFieldValue(path)), "TableEntity");
  path.Clear();
  path.Add("grd");
  path.Add("GRD_DESCR");
  EXPECT_EQ(Text(res->getFieldValue(path)), Text(res->getAttributeValue("GRD.GRD_DESCR")));
}

TEST_P(EntityDemoTest, AMissingRowIsNotFound) {
  LogOn("Administrator", kAdminPassword);
  try {
    Load("RES", 999);
    FAIL() << "no error";
  } catch (const EEntityNotFound& e) {
    EXPECT_STREQ(e.what(), "Entity from table RES with ID 999 not found");
  }
  // A table no class claims gives a plain entity bound to it.
  std::shared_ptr<IKovaniTableEntity> job = getNewEntityFromTable("JOB");
  EXPECT_EQ(job->getTable(), "JOB");
  EXPECT_EQ(job->getId(), -1);
}

TEST_P(EntityDemoTest, TwoLoadsOfARowAreEqualWhateverTheirChangeCounters) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> a = Load("RES", 4);
  std::shared_ptr<TTableEntity> b = Load("RES", 4);
  b->setAttributeValue("RES_CHANGE_COUNT", core::Variant(int32_t{77}), false);
  b->setAttributeValue("RES_UPDATED_ON", core::Variant::Date(1000), false);
  EXPECT_TRUE(a->Equals(b));
  EXPECT_TRUE(sameRepositoryItems(a, b));
  b->setAttributeValue("RES_OFFICE", core::Variant("Lagos"), false);
  EXPECT_FALSE(a->Equals(b));
  EXPECT_FALSE(a->Equals(Load("RES", 5)));
  // A copy takes the values and, without its id, stands for a new row.
  std::shared_ptr<IKovaniTableEntity> copy = a->cloneTableEntity(false);
  EXPECT_EQ(copy->getId(), -1);
  EXPECT_EQ(Text(copy->getAttributeValue("RES_DESCR")), Text(a->getAttributeValue("RES_DESCR")));
  EXPECT_EQ(a->cloneTableEntity(true)->getId(), 4);
}

TEST_P(EntityDemoTest, ARefusingUpdateLogicRaisesTheSecurityRestriction) {
  LogOn("jsmith", kUserPassword);
  std::shared_ptr<TTableEntity> res = Load("RES", 2);
  try {
    res->CheckReason("Update", "");
    FAIL() << "no error";
  } catch (const EEntitySecurityViolation& e) {
    EXPECT_STREQ(e.what(), "Security Restriction doing Update on a TTableEntity");
  }
  try {
    res->PushReason("Update", "Not yours");
    FAIL() << "no error";
  } catch (const EEntitySecurityViolation& e) {
    EXPECT_STREQ(e.what(), "Not yours");
  }
  EXPECT_EQ(core::FullReason(), "|");
  // The logic reads the row: the return message wins over the default.
  EXPECT_EQ(res->CheckReason("Delete", "default"), rrTrue);
  try {
    Load("RES", 3)->CheckReason("Delete", "default");
    FAIL() << "no error";
  } catch (const EEntitySecurityViolation& e) {
    EXPECT_STREQ(e.what(), kDeleteRefusal);
  }
  // Administrator's role has no entity logic.
  LogOn("Administrator", kAdminPassword);
  EXPECT_EQ(Load("RES", 2)->CheckReason("Update", ""), rrTrue);
}

TEST_P(EntityDemoTest, AnAcceptAllVerbSwitchesOffNestedChecksUntilItsGuardGoes) {
  LogOn("jsmith", kUserPassword);
  std::shared_ptr<TTableEntity> res = Load("RES", 2);
  {
    std::shared_ptr<core::ICleaner> guard = res->PushReason("Append", "");
    EXPECT_EQ(core::FullReason(), "|TTableEntity.Append|");
    EXPECT_TRUE(core::ReasonStackByPassSLPSecurityQueries());
    EXPECT_EQ(res->CheckReason("Update", ""), rrTrue);
  }
  EXPECT_EQ(core::FullReason(), "|");
  EXPECT_THROW(res->CheckReason("Update", ""), EEntitySecurityViolation);
}

// The write checks: a stored row needs "Updatable" on its stored values and
// "Update" on the new ones, a new row "Append"; a delete reads the stored
// row, whatever the entity holds now.
TEST_P(EntityDemoTest, WriteChecksReadTheStoredRowOrTheNewValuesAsTheVerbAsks) {
  LogOn("jsmith", kUserPassword);
  std::shared_ptr<TTableEntity> res = Load("RES", 2);
  std::string message;
  EXPECT_FALSE(res->HasSecurityToStore(message));
  EXPECT_FALSE(res->GetSatisfiesUpdate());
  EXPECT_TRUE(res->GetSatisfiesUpdatable());
  EXPECT_EQ(res->GetUpdateLogic(), "FALSE");

  res->setAttributeValue("RES_DESCR", core::Variant("Someone else"), false);
  EXPECT_TRUE(res->HasSecurityToDelete(message)) << message;
  EXPECT_FALSE(res->GetSatisfiesDelete());
  EXPECT_EQ(Text(res->GetOriginal()->getAttributeValue("RES_DESCR")),
            Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 2"));
  EXPECT_FALSE(Load("RES", 3)->HasSecurityToDelete(message));
  EXPECT_EQ(message, kDeleteRefusal);

  // A new row: the accept-all "Append" of table entities.
  std::shared_ptr<IKovaniTableEntity> fresh = getNewEntityFromTable("RES");
  EXPECT_TRUE(fresh->HasSecurityToStore(message));

  LogOn("Administrator", kAdminPassword);
  EXPECT_TRUE(Load("RES", 2)->HasSecurityToStore(message));
}

// Steps every logic it is offered and counts how its runs end.
class CountingDebugger : public core::TSLPBaseDebug {
 public:
  void SetSourceForDebug(const std::string& source) override { sources.push_back(source); }
  bool DebugAction(const std::string&) override { return true; }
  bool customnextExpPos(const std::string&, int32_t, const core::TSLPVariableTable&) override {
    ++steps;
    return true;
  }
  bool CanDebug() override { return true; }
  void EndDebug() override { ++ends; }
  std::vector<std::string> sources;
  int steps = 0;
  int ends = 0;
};

class DebuggerScope {
 public:
  explicit DebuggerScope(std::shared_ptr<core::TSLPBaseDebug> debugger)
      : previous_(core::RegsiteredSLPDebugger()) {
    core::SetRegsiteredSLPDebugger(std::move(debugger));
  }
  ~DebuggerScope() { core::SetRegsiteredSLPDebugger(previous_); }
  DebuggerScope(const DebuggerScope&) = delete;
  DebuggerScope& operator=(const DebuggerScope&) = delete;

 private:
  std::shared_ptr<core::TSLPBaseDebug> previous_;
};

// A logic whose run fails reaches the caller as its own error; the
// debugger's run is ended and the reason stack is as it was.
TEST_P(EntityDemoTest, AFailingLogicRunLeavesTheReasonStackAndEndsTheDebuggersRun) {
  LogOn("jsmith", kUserPassword);
  std::shared_ptr<TTableEntity> res = Load("RES", 2);
  auto debugger = std::make_shared<CountingDebugger>();
  DebuggerScope scope(debugger);
  std::shared_ptr<core::ICleaner> guard = res->PushReason("Delete", "");
  EXPECT_EQ(debugger->ends, 1);
  try {
    res->CheckReason("Archive", "");
    FAIL() << "no error";
  } catch (const EEntitySecurityViolation&) {
    FAIL() << "a failed run is not a refusal";
  } catch (const Exception&) {
  }
  EXPECT_EQ(debugger->ends, 2);
  EXPECT_EQ(debugger->sources.back(), "_SQRT(_SET())");
  EXPECT_GT(debugger->steps, 0);
  EXPECT_EQ(core::FullReason(), "|TTableEntity.Delete|");
  guard.reset();
  EXPECT_EQ(core::FullReason(), "|");
}

INSTANTIATE_TEST_SUITE_P(Transports, EntityDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
