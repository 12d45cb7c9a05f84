// A client of the stand-in server that does not run the notebook checks of
// the entity layer (any TCP client may leave them out) still may not change
// or delete another user's private notebook node; rows are read back with
// the sqlite3 tool.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "demo/feature_demo_fixture.h"
#include "entity/command/repository_commands.h"
#include "entity/feature/notebook_node.h"
#include "entity/feature/shared_notebook.h"
#include "entity/feature/notebook_validators.h"

namespace kov::entity::testing {
namespace {

class NotebookServerRightsTest : public FeatureDemoTest {
 protected:
  NotebookServerRightsTest() { UnregisterNotebookValidators(); }
  ~NotebookServerRightsTest() override { RegisterNotebookValidators(); }
  std::string Row(int32_t id) const {
    return Sqlite3("SELECT NTN_DESCR || '|' || NTN_RES_ID || '|' || NTN_PUBLISHED_TO FROM NTN "
                   "WHERE NTN_ID = " + std::to_string(id));
  }
};

TEST_P(NotebookServerRightsTest, AnotherUsersPrivateNodeStaysAsItIs) {
  LogOn("jsmith", kUserPassword);
  const std::string before = Row(6);  // Administrator's private node
  struct Attempt {
    const char* what;
    std::function<IKOCommandRef(const std::shared_ptr<TNotebookNode>&)> make;
  };
  const std::vector<Attempt> attempts = {
      {"rename",
       [](const std::shared_ptr<TNotebookNode>& n) -> IKOCommandRef {
         n->setDescr("Taken");
         return std::make_shared<TCmdTableEntitySaveToRepository>(n);
       }},
      {"delete",
       [](const std::shared_ptr<TNotebookNode>& n) -> IKOCommandRef {
         return std::make_shared<TCmdTableEntityDeleteFromRepository>(n);
       }},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.what);
    auto node = TNotebookNode::GetNoteBookNode(TTableEntity::findTableEntity("NTN", 6));
    ASSERT_NE(node, nullptr);
    try {
      attempt.make(node)->execute(true, true);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(Row(6), before);
  }
}

// The server has no row rule on notebooks: the notebook's own store and
// delete check whose it is, also for a caller that runs no validators.
TEST_P(NotebookServerRightsTest, ANotebookIsChangedOnlyAsItsOwnerAllowsWithoutTheValidators) {
  LogOn("jsmith", kUserPassword);
  const std::string notebooks =
      "SELECT group_concat(NTB_ID || NTB_DESCR || NTB_PUBLISHED_TO || NTB_CHANGE_COUNT) FROM NTB; "
      "SELECT group_concat(NTR_NTB_ID || '-' || NTR_RES_ID) FROM NTR";
  auto notebook = [](int32_t id) {
    return TSharedNoteBook::GetNoteBook(TTableEntity::findTableEntity("NTB", id));
  };
  auto rename = [&](int32_t id) -> IKOCommandRef {
    std::shared_ptr<TSharedNoteBook> n = notebook(id);
    n->setDescr("Taken");
    return std::make_shared<TCmdTableEntitySaveToRepository>(n);
  };
  const struct {
    const char* what;
    std::function<IKOCommandRef()> make;
  } refused[] = {
      {"a rename of Administrator's private notebook", [&] { return rename(58); }},
      {"a delete of it",
       [&] { return std::make_shared<TCmdTableEntityDeleteFromRepository>(notebook(58)); }},
      {"a public notebook made its own",
       [&] {
         std::shared_ptr<TSharedNoteBook> n = notebook(59);
         n->setOwner(2);
         return std::make_shared<TCmdTableEntitySaveToRepository>(n);
       }},
      {"a rename of a notebook shared with it as a user", [&] { return rename(60); }},
      {"a rename of a notebook shared with it as a resource", [&] { return rename(1); }},
  };
  for (const auto& attempt : refused) {
    SCOPED_TRACE(attempt.what);
    const std::string before = Sqlite3(notebooks);
    try {
      EXPECT_GE(attempt.make()->execute(true, true)->getOutcome(), CVO_error);
    } catch (const ETableSecurityViolation& e) {
      EXPECT_STREQ(e.what(), kNoNotebookRight);
    }
    EXPECT_EQ(Sqlite3(notebooks), before);
  }
  // What the owner and a sharer may do stands.
  std::shared_ptr<TSharedNoteBook> leaving = notebook(1);
  leaving->SetResources({3});
  EXPECT_EQ(std::make_shared<TCmdTableEntitySaveToRepository>(leaving)->execute(true, true)
                ->getOutcome(),
            CVO_Ok);
  EXPECT_EQ(Sqlite3("SELECT group_concat(NTR_RES_ID) FROM NTR WHERE NTR_NTB_ID = 1"), "3");
  EXPECT_EQ(rename(57)->execute(true, true)->getOutcome(), CVO_Ok);
  EXPECT_EQ(Sqlite3("SELECT NTB_DESCR FROM NTB WHERE NTB_ID = 57"), "Taken");
}

// The stored version the owner check reads is the row the store writes: a
// notebook checked as its own row and then given another user's id is
// refused, not written over that row.
TEST_P(NotebookServerRightsTest, AnOwnNotebookGivenAnotherUsersIdIsRefused) {
  LogOn("jsmith", kUserPassword);
  const std::string notebooks =
      "SELECT group_concat(NTB_ID || NTB_DESCR || NTB_PUBLISHED_TO || NTB_CHANGE_COUNT) FROM NTB";
  const std::string before = Sqlite3(notebooks);
  std::shared_ptr<TSharedNoteBook> own =
      TSharedNoteBook::GetNoteBook(TTableEntity::findTableEntity("NTB", 57));
  ASSERT_NE(own, nullptr);
  own->setDescr("Taken");
  own->GetOriginal();  // as a check of the row before its id changed reads it
  own->setId(58);      // Administrator's private notebook
  EXPECT_ANY_THROW(own->storeToRepository(true));
  EXPECT_EQ(Sqlite3(notebooks), before);
}

INSTANTIATE_TEST_SUITE_P(Transports, NotebookServerRightsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
