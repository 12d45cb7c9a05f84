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

INSTANTIATE_TEST_SUITE_P(Transports, NotebookServerRightsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
