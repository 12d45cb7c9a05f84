// Shared notebooks through the stand-in server over the demonstration
// database, in process and over TCP: the tree the browser gets, the
// renumbering of a node's siblings and the checks made before a notebook
// or a node is saved or deleted; rows are read back with the sqlite3 tool.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/json/json.h"
#include "database/session.h"
#include "demo/feature_demo_fixture.h"
#include "entity/command/repository_commands.h"
#include "entity/feature/notebook_node.h"
#include "entity/feature/notebook_tree.h"
#include "entity/feature/shared_notebook.h"

namespace kov::entity::testing {
namespace {

using core::Json;

// Loads notebooks and nodes by id, changes them and runs the save or delete command, then reads
// the tables with plain SQL, so that the stored row is judged and not the entity in memory. Each
// test first logs on as the user whose view or rights it examines; in these rows jsmith is
// resource 2 and Administrator resource 1. A refusal normally comes back as feedback with an
// outcome of at least CVO_error, and the tests pair it with a check that the row stayed as it was.
class NotebookTest : public FeatureDemoTest {
 protected:
  static std::shared_ptr<TNotebookNode> Node(int32_t id) {
    return TNotebookNode::GetNoteBookNode(TTableEntity::findTableEntity("NTN", id));
  }
  static std::shared_ptr<TSharedNoteBook> Notebook(int32_t id) {
    return TSharedNoteBook::GetNoteBook(TTableEntity::findTableEntity("NTB", id));
  }
  static IKOFeedbackRef Save(const IKovaniEntityRef& entity) {
    return std::make_shared<TCmdTableEntitySaveToRepository>(entity)->execute(true, true);
  }
  static IKOFeedbackRef Delete(const IKovaniEntityRef& entity) {
    return std::make_shared<TCmdTableEntityDeleteFromRepository>(entity)->execute(true, true);
  }
  // Joins description, owner, publication and sort order into one string, such as
  // "Sketches|2|0|0", so a single comparison covers all four. In SQL a NULL in any of them would
  // make the whole result NULL.
  std::string NodeRow(int32_t id) const {
    return Sqlite3("SELECT NTN_DESCR || '|' || NTN_RES_ID || '|' || NTN_PUBLISHED_TO || '|' || "
                   "NTN_SORTORDER FROM NTN WHERE NTN_ID = " + std::to_string(id));
  }
};

// One node object of the tree: {"key", "name", "rel", "custom", "parentkey"}.
Json TreeNode(const std::string& key, const std::string& name, const std::string& rel,
              const std::string& custom, const std::string& parent) {
  return Json{{"key", key}, {"name", name}, {"rel", rel}, {"custom", custom}, {"parentkey", parent}};
}

TEST_P(NotebookTest, TheTreeShowsEachVisibleNotebookInItsPlace) {
  LogOn("jsmith", kUserPassword);
  // The whole array is compared, so the order counts too: each parent comes before its children.
  // "Team planning" appears twice, and the "-1_" prefix under Recently Used keeps the two keys
  // distinct.
  const Json expected = Json::array({
      TreeNode("NTN:1", "Recently Used", "root", "0", "-1"),
      // jsmith's most used notebook again, at its rank.
      TreeNode("-1_NTN:-1:NTB:1", "Team planning", "child", "1", "NTN:1"),
      TreeNode("NTN:2", "Public", "root", "3", "-1"),
      TreeNode("NTN:-1:NTB:59", "Company handbook", "child", "3", "NTN:2"),
      TreeNode("NTN:3", "Shared With Me", "root", "1", "-1"),
      TreeNode("NTN:-1:NTB:60", "Reviews", "child", "2", "NTN:3"),
      TreeNode("NTN:-1:NTB:1", "Team planning", "child", "1", "NTN:3"),
      TreeNode("NTN:4", "Private", "root", "0", "-1"),
      TreeNode("NTN:5", "Drafts", "root", "0", "NTN:4"),
      // Node 7 names notebook 61, which jsmith may not see: neither it nor
      // the folder below it is shown.
      TreeNode("NTN:-1:NTB:57", "Ideas", "child", "0", "NTN:4"),
  });
  EXPECT_EQ(Json::parse(GetNotebookTreeAsJson(2, 3, "KVPNotebook")), expected);
}

TEST_P(NotebookTest, ANodeOfANotebookShowsItUnderTheNodesKey) {
  LogOn("Administrator", kAdminPassword);
  const Json tree = Json::parse(GetNotebookTreeAsJson(1, 2, "KVPNotebook"));
  std::vector<std::string> keys;
  for (const Json& node : tree) keys.push_back(node.at("key"));
  // Notebook 58 hangs on node 6, so its key carries 6 where notebooks placed directly in a section
  // carry -1. Node 5 and notebook 57, which jsmith sees under Private, are absent for
  // Administrator.
  EXPECT_EQ(keys, (std::vector<std::string>{"NTN:1", "NTN:2", "NTN:-1:NTB:59", "NTN:3",
                                            "NTN:-1:NTB:61", "NTN:-1:NTB:60", "NTN:-1:NTB:1",
                                            "NTN:4", "NTN:6:NTB:58"}))
      << tree.dump();
}

TEST_P(NotebookTest, ATypeCarryingSqlSelectsNothingButTheSections) {
  LogOn("jsmith", kUserPassword);
  // Each text tries to end the quoted literal early. Taken as one literal it matches no notebook
  // type, and only the sections remain.
  for (const char* type : {"x') or (1=1", "KVPNotebook' or 'a'='a", "o'brien"}) {
    SCOPED_TRACE(type);
    const Json tree = Json::parse(GetNotebookTreeAsJson(2, 3, type));
    // The count matters as much as the loop below: the folder "Drafts" also has the rel "root", so
    // only the size of 4 shows that it is gone.
    ASSERT_EQ(tree.size(), 4u);
    for (const Json& node : tree) EXPECT_EQ(node.at("rel"), "root");
  }
  // The quote inside the type is doubled, which turns o'brien into the literal 'o''brien'.
  EXPECT_NE(GetNTBCondition(2, 3, "o'brien").find("'o''brien'"), std::string::npos);
}

TEST_P(NotebookTest, AnotherUsersPrivateNodeCannotBeChangedOrDeleted) {
  LogOn("Administrator", kAdminPassword);
  const std::string before = NodeRow(5);
  struct Attempt {
    const char* what;
    std::function<IKOFeedbackRef(TNotebookNode&)> make;
  };
  // Save and Delete need a shared reference, which shared_from_this() supplies. That works because
  // the loop holds the node in a shared_ptr while the attempt runs.
  const std::vector<Attempt> attempts = {
      {"rename", [](TNotebookNode& n) { n.setDescr("Taken"); return Save(n.shared_from_this()); }},
      {"claim", [](TNotebookNode& n) { n.setResId(1); return Save(n.shared_from_this()); }},
      {"publish", [](TNotebookNode& n) { n.setPublishedTo(pGlobal); return Save(n.shared_from_this()); }},
      {"claim and publish",
       [](TNotebookNode& n) {
         // With both fields changed, the node in memory looks like Administrator's own public one.
         // Only the stored row still tells whose it is, so the refusal must rest on that.
         n.setResId(1);
         n.setPublishedTo(pGlobal);
         return Save(n.shared_from_this());
       }},
      {"delete", [](TNotebookNode& n) { return Delete(n.shared_from_this()); }},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.what);
    std::shared_ptr<TNotebookNode> node = Node(5);
    IKOFeedbackRef feedback = attempt.make(*node);
    ASSERT_NE(feedback, nullptr);
    EXPECT_GE(feedback->getOutcome(), CVO_error);
    EXPECT_EQ(NodeRow(5), before);
  }
  // A section is nobody's to change.
  std::shared_ptr<TNotebookNode> section = Node(2);
  // Even Administrator is refused here, so the rights of the user logged on do not open up a
  // section.
  section->setDescr("Mine");
  EXPECT_GE(Save(section)->getOutcome(), CVO_error);
  EXPECT_EQ(Sqlite3("SELECT NTN_DESCR FROM NTN WHERE NTN_ID = 2"), "Public");
}

TEST_P(NotebookTest, TheOwnerChangesHisPrivateNode) {
  LogOn("jsmith", kUserPassword);
  std::shared_ptr<TNotebookNode> node = Node(5);
  // The same node and the same kind of change that Administrator was refused, now made by the
  // owner. This shows that the refusal depends on the user and not on the node.
  node->setDescr("Sketches");
  EXPECT_EQ(Save(node)->getOutcome(), CVO_Ok);
  EXPECT_EQ(NodeRow(5), "Sketches|2|0|0");
}

TEST_P(NotebookTest, MovingANodeRenumbersTheSiblingsTheUserOwns) {
  // The new siblings start with gaps in their sort orders (5, 7 and 9), so a renumbering is
  // visible in each of them.
  Sqlite3Write(
      "INSERT INTO NTN (NTN_ID, NTN_DESCR, NTN_PAR_NTN_ID, NTN_RES_ID, NTN_PUBLISHED_TO, "
      "NTN_SORTORDER, NTN_TYPE) VALUES (9, 'C', 4, 2, 0, 5, 'KVPNotebook'), "
      "(10, 'D', 4, 2, 0, 7, 'KVPNotebook'), (11, 'E', 4, 2, 0, 9, 'KVPNotebook')");
  LogOn("jsmith", kUserPassword);
  // The inner query sorts by id to give the joined text a fixed sequence; the sort order is what
  // is being tested and appears after each colon.
  const std::string order =
      "SELECT group_concat(NTN_ID || ':' || NTN_SORTORDER, ' ') FROM "
      "(SELECT * FROM NTN WHERE NTN_PAR_NTN_ID = 4 AND NTN_RES_ID = 2 ORDER BY NTN_ID)";
  struct Case {
    int32_t position;
    std::string siblings;
    int32_t node;
  };
  // Position 2 leaves a hole for the moved node: siblings 7, 9, 10 and 11 get 0, 1, 3 and 4.
  // Position -1 means last: the siblings close up to 0 to 3 and the node gets 4. The second case
  // starts from the rows the first one committed.
  for (const Case& c : {Case{2, "7:0 9:1 10:3 11:4", 2}, Case{-1, "7:0 9:1 10:2 11:3", 4}}) {
    SCOPED_TRACE(c.position);
    std::shared_ptr<TNotebookNode> node = Node(5);
    session_->StartTransaction(true);
    IKOFeedbackRef feedback = node->SetSortOrder(c.position, 4);
    // The commit must come before the query below, since the sqlite3 tool reads over its own
    // connection and sees committed rows only.
    session_->Commit();
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(feedback->getOutcome(), CVO_Ok);
    // The new order is set on the node in memory, while its row keeps the stored 0, hence the
    // "5:0" expected below.
    EXPECT_EQ(node->SortOrder(), c.node);
    // Node 5 itself is the caller's to store.
    EXPECT_EQ(Sqlite3(order), "5:0 " + c.siblings);
  }
}

TEST_P(NotebookTest, AResourceMayOnlyTakeItselfOffAShareList) {
  LogOn("jsmith", kUserPassword);
  std::shared_ptr<TSharedNoteBook> renamed = Notebook(1);
  ASSERT_TRUE(renamed->IsResourcePublishedTo(2));
  // Leaving the list would be allowed by itself, but together with a new name the whole save is
  // refused, and the link rows still read "2,3" afterwards.
  renamed->SetResources({3});
  renamed->setDescr("Mine now");
  EXPECT_GE(Save(renamed)->getOutcome(), CVO_error);
  EXPECT_GE(Delete(Notebook(1))->getOutcome(), CVO_error);
  const std::string links = "SELECT group_concat(NTR_RES_ID) FROM NTR WHERE NTR_NTB_ID = 1";
  EXPECT_EQ(Sqlite3(links), "2,3");
  // Taking himself off is accepted, and the share list's link rows follow.
  std::shared_ptr<TSharedNoteBook> leaving = Notebook(1);
  // The list is whole again, so the removal tried in the refused save left no trace.
  EXPECT_EQ(leaving->Resources(), (std::vector<int32_t>{2, 3}));
  leaving->SetResources({3});
  EXPECT_EQ(Save(leaving)->getOutcome(), CVO_Ok);
  EXPECT_EQ(Sqlite3(links), "3");
  EXPECT_EQ(Sqlite3("SELECT NTB_DESCR FROM NTB WHERE NTB_ID = 1"), "Team planning");
}

TEST_P(NotebookTest, TheNotebookChecksFollowTheUsersRights) {
  LogOn("jsmith", kUserPassword);
  // jsmith may only view notebooks: even his own stays as it is.
  std::shared_ptr<TSharedNoteBook> own = Notebook(57);
  own->setDescr("Better ideas");
  EXPECT_GE(Save(own)->getOutcome(), CVO_error);
  // Logs on as another user within the same test, so the saves that follow are judged by
  // Administrator's rights.
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TSharedNoteBook> others = Notebook(57);
  others->setDescr("Taken ideas");
  EXPECT_GE(Save(others)->getOutcome(), CVO_error);
  std::shared_ptr<TSharedNoteBook> nameless = Notebook(58);
  // Notebook 58 is Administrator's own, which leaves the name as the only ground for refusal: one
  // made up of spaces counts as empty.
  nameless->setDescr("   ");
  EXPECT_GE(Save(nameless)->getOutcome(), CVO_error);
  EXPECT_EQ(Sqlite3("SELECT NTB_DESCR FROM NTB WHERE NTB_ID IN (57, 58) ORDER BY NTB_ID"),
            "Ideas\nAdmin notes");
  std::shared_ptr<TSharedNoteBook> mine = Notebook(58);
  // The apostrophe must reach the row as a single character, neither cutting the text short nor
  // arriving doubled.
  mine->setDescr("Admin's notes");
  mine->setPublishedTo(pGlobal);
  EXPECT_EQ(Save(mine)->getOutcome(), CVO_Ok);
  EXPECT_EQ(Sqlite3("SELECT NTB_DESCR || '|' || NTB_PUBLISHED_TO FROM NTB WHERE NTB_ID = 58"),
            "Admin's notes|3");
}

// Anyone may start a planning inbox for another resource (the notebook
// checks pass it whatever the user's notebook rights), but once stored it
// is its owner's: another user rewrites it no more than any other notebook
// of that owner, even keeping its owner and code.
TEST_P(NotebookTest, APlanningInboxIsStartedByAnyoneAndRewrittenByItsOwnerOnly) {
  LogOn("jsmith", kUserPassword);
  std::shared_ptr<TSharedNoteBook> inbox = TSharedNoteBook::GetNoteBook(
      TSharedNoteBook::NewInstance());
  inbox->setDescr("Inbox");
  inbox->setCode(kPlanningInbox);
  inbox->setOwner(1);
  inbox->setData("first entry");
  inbox->setNotebookType("KVPNotebook");
  ASSERT_EQ(Save(inbox)->getOutcome(), CVO_Ok);
  // Read only after the save, because the new notebook gets its stored id there.
  const std::string id = std::to_string(inbox->getId());
  const std::string row = "SELECT NTB_DATA || '|' || NTB_RES_ID || '|' || NTB_CHANGE_COUNT FROM "
                          "NTB WHERE NTB_ID = " + id;
  // The last figure is the change count. It is 1 after the first store, must stay 1 after the
  // refused rewrite, and becomes 2 once the owner saves.
  EXPECT_EQ(Sqlite3(row), "first entry|1|1");
  std::shared_ptr<TSharedNoteBook> rewritten = Notebook(inbox->getId());
  rewritten->setData("rewritten by another user");
  // The refusal may arrive as feedback or as an exception, and either is accepted. The row
  // comparison after the block is what decides.
  try {
    EXPECT_GE(Save(rewritten)->getOutcome(), CVO_error);
  } catch (const std::exception& e) {
    SUCCEED() << e.what();
  }
  EXPECT_EQ(Sqlite3(row), "first entry|1|1");
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TSharedNoteBook> owners = Notebook(inbox->getId());
  owners->setData("read by its owner");
  EXPECT_EQ(Save(owners)->getOutcome(), CVO_Ok);
  EXPECT_EQ(Sqlite3(row), "read by its owner|1|2");
}

TEST_P(NotebookTest, ASettingsRowIsFoundByOwnerAndCode) {
  LogOn("jsmith", kUserPassword);
  std::shared_ptr<TSettingsData> row = TSettingsData::GetNoteBook(*session_, 2, "JOBVIEW");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->getId(), 62);
  EXPECT_EQ(row->Data(), "<view/>");
  // The code exists, but for owner 2 only; owner and code must both match, and a miss gives null.
  EXPECT_EQ(TSettingsData::GetNoteBook(*session_, 1, "JOBVIEW"), nullptr);
  // Pasted unquoted into the condition, this code would be true for every row and find one. Null
  // shows that it was compared as plain text.
  EXPECT_EQ(TSettingsData::GetNoteBook(*session_, 2, "JOBVIEW' or '1'='1"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Transports, NotebookTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
