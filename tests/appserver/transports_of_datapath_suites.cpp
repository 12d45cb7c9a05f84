// The data-path fixtures' suites of this program on every transport: the
// stand-in server's own tests (its transports, rights and servants, in the
// topic folders here) derive from DataPathTest, DataPathReadTest and
// DataPathWriteTest as the subsystems' data-path tests of test_datapath do, which instantiates them
// for its own files (tests/appclient/datapath/datapath_test.cpp). Each
// program instantiates them once.

#include <gtest/gtest.h>

#include "datapath/datapath_fixture.h"
#include "datapath/restoring_fixture.h"

namespace kov::appserver::datapath_test {

INSTANTIATE_TEST_SUITE_P(Transports, DataPathTest, ::testing::ValuesIn(kEveryTransport),
                         TransportName);
INSTANTIATE_TEST_SUITE_P(Transports, DataPathReadTest, ::testing::ValuesIn(kEveryTransport),
                         TransportName);
INSTANTIATE_TEST_SUITE_P(Transports, DataPathWriteTest, ::testing::ValuesIn(kEveryTransport),
                         TransportName);

}  // namespace kov::appserver::datapath_test
