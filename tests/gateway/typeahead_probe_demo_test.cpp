/*
 * Sends eight small XML queries to GetIncData over an in-process connection and prints what comes
 * back for each. Nothing is asserted about the replies, so the PROBE lines on standard output are
 * the result to read. A query that throws a std::exception gets its text printed and the next one
 * still runs.
 */
#include <gtest/gtest.h>
#include <iostream>
#include "gateway/get_db_data.h"
#include "gateway_demo_fixture.h"
#include "platform/exception.h"

namespace kov::gateway {
namespace typeahead_probe_demo_test {
using namespace gateway_demo_fixture;

class ProbeTest : public GatewayDemoFixture {
 protected:
  ProbeTest() : GatewayDemoFixture("probe") {}
};

TEST_P(ProbeTest, Probe) {
  TGetDbData g;
  Connect(g, false);
  auto cur = g.MakeCurrent();
  // The query, blanks, count and base vary between probes; the other arguments stay fixed, so
  // differing output can be traced to these four.
  auto look = [&](const std::string& name, const std::string& xml, bool blanks, bool count, const std::string& base = "") {
    try {
      std::string r = g.GetIncData(xml, "", "", 0, 0, false, false, false, "", "", "", false, "", base, {}, true, blanks, "json", count);
      std::cout << "PROBE " << name << ": " << r.substr(0, 500) << "\n";
    } catch (const std::exception& e) {
      std::cout << "PROBE " << name << ": THROW " << e.what() << "\n";
    }
  };
  look("empty", "<query/>", true, true);
  look("textonly", "<query>abc</query>", false, false);
  look("notable", "<query><col><field>RES_DESCR</field></col></query>", false, false);
  look("calccount", "<query><col><table>RES</table><field>Q3Calcfn_IsSelectable</field><value>y</value></col></query>", true, true);
  look("officefirst", "<query><col><table>RES</table><field>RES_OFFICE</field><value/></col><col><table>RES</table><field>RES_DESCR</field><value>T</value></col></query>", true, true);
  // The one probe that passes a base, here GRD while its column names RES.
  look("base", "<query><col><table>RES</table><field>RES_OFFICE</field><value>L</value></col></query>", false, true, "GRD");
  look("linkblank", "<query><col><table>RES</table><field>RES_GRD_ID</field><value>s</value></col></query>", true, true);
  look("json", "<query><col><table>RES</table><field>RES_DESCR</field><value>o</value></col></query>", false, false);
}

INSTANTIATE_TEST_SUITE_P(Transports, ProbeTest, ::testing::Values(appserver::demo_test::Transport::InProcess));
}  // namespace typeahead_probe_demo_test
}  // namespace kov::gateway
