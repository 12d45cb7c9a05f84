#pragma once

// The planner's and the booking dialog's reads over the real layers: the
// booking data fixture's gateways of jsmith and Administrator, each holding
// its user's rights, over the suite's stand-in server (session_fixture);
// sqlite3 of the server's file is the oracle of the rows, xmllint of the
// XML.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gateway/get_db_data.h"
#include "gateway_demo_fixture.h"
#include "session_fixture/booking_session.h"

namespace kov::bookingdata::testing {

using gateway::gateway_demo_fixture::XmlLintParses;

class PlannerReadsTest : public BookingDataTest {
 protected:
  // Runs the body as jsmith and then as Administrator, each on a gateway
  // of its own, made current, with the portal's date formats.
  template <class Body>
  void AsEachUser(Body body) {
    for (const bool admin : {false, true}) {
      SCOPED_TRACE(admin ? "Administrator" : "jsmith");
      std::unique_ptr<TUserGateway> user = admin ? Admin() : Smith();
      (*user)->FDateFormat = "dd/mm/yyyy";
      (*user)->FTimeFormat = "hh:nn";
      body(**user, admin);
    }
  }

  // The oracle's rows, one text a row ("|" between columns).
  std::vector<std::string> OracleRows(const std::string& sql) const {
    std::vector<std::string> rows;
    std::istringstream in(Sqlite3(sql));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) rows.push_back(line);
    return rows;
  }
};

}  // namespace kov::bookingdata::testing
