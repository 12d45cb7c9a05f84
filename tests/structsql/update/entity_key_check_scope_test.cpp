// The entity key check is scoped to one store: it runs inside the store's
// own transaction when the store opens one, and after the store when it
// does not, once either way, and its refusal reaches the caller. Run on a
// portal session over the stand-in server, in process and over TCP.

#include <gtest/gtest.h>

#include <stdexcept>

#include "entity/store/own_transaction.h"
#include "structsql_demo_fixture.h"

namespace kov::structsql {
namespace key_check_scope {

class EntityKeyCheckScopeTest : public testing::RestoringStructSqlDemoTest {};

TEST_P(EntityKeyCheckScopeTest, TheCheckRunsOnceWhetherOrNotTheStoreOpensATransaction) {
  database::TQ3Database& session = LogOn();
  const struct {
    bool ownTransaction;
    bool refuse;
  } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ownTransaction ? "own transaction" : "no transaction") +
                 (c.refuse ? ", refused" : ""));
    int runs = 0;
    bool refused = false;
    try {
      entity::TOwnTransactionCheck check([&] {
        ++runs;
        if (c.refuse) throw std::runtime_error("key refused");
      });
      entity::RunInOwnTransaction(session, c.ownTransaction, [] {}, "rolled back", [] {});
      check.RunIfPending();
    } catch (const std::runtime_error&) {
      refused = true;
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(refused, c.refuse);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, EntityKeyCheckScopeTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace key_check_scope
}  // namespace kov::structsql
