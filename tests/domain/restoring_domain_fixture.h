#pragma once

// DomainDemoTest for a suite whose tests write only rows of the database
// and change no setting of the server: the suite's tests share one server
// per transport, each test's writes undone at its end (DomainDemoServer's
// ServerUse::Suite), started with the suite's set-up statements. Each test
// still has its own folder, client settings and session, Administrator's
// to begin with.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "domain_demo_fixture.h"

namespace kov::domain::testing {

class RestoringDomainDemoTest : public ::testing::TestWithParam<Transport>,
                                protected DomainDemoServer {
 protected:
  explicit RestoringDomainDemoTest(std::vector<std::string> setUp = {})
      : DomainDemoServer(GetParam(), std::move(setUp), ServerUse::Suite) {}
  static void TearDownTestSuite() { StopSuiteServers(); }
};

}  // namespace kov::domain::testing
