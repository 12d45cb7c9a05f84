#pragma once

// What the attribute tests share: shared catalogues reset around each test,
// the transports' names, and a session's communicator for the updates
// passer.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "appclient/connection/distributed_connection.h"
#include "appclient/driver/dist_database.h"
#include "database/attributes/shared_catalogue.h"
#include "datapath_fixture.h"

namespace kov::appserver::datapath_test {

// Shared catalogues are process-wide: each test starts and ends without.
struct SharedCatalogueReset {
  SharedCatalogueReset() { database::ForgetSharedAttributeCores(); }
  ~SharedCatalogueReset() { database::ForgetSharedAttributeCores(); }
};

inline std::string AttributeTransportName(const ::testing::TestParamInfo<Transport>& info) {
  return demo_test::TransportLabel(info.param);
}

inline std::shared_ptr<appclient::TCommunicator> CommunicatorOf(database::TQ3Database& session) {
  return dynamic_cast<appclient::Tq3DistDatabase&>(session).Connection().ConnectionCommunicator();
}

}  // namespace kov::appserver::datapath_test
