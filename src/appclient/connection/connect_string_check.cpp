#include "appclient/connection/connect_string_check.h"

#include <exception>

#include "appclient/communicator.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/socket_communicator.h"
#include "core/text/ascii_case.h"

namespace kov::appclient {

std::vector<std::string> ConnectStringProblems(const std::string& connectString) {
  std::vector<std::string> problems;
  TConnectString parsed;
  try {
    parsed = SplitConnectString(connectString);
  } catch (const std::exception& e) {
    problems.push_back(e.what());
    return problems;
  }
  if (!CommunicatorKnown(parsed.Communicator)) {
    problems.push_back("no communicator \"" + parsed.Communicator +
                       "\" is known (TCP, NPTCP, LOCALSERVER, HTTP or DLL)");
    return problems;
  }
  // The communicators over a TCP socket read the address as host and ports;
  // the others (the in-process server, the HTTP tunnel) read it their own way.
  const std::string code = core::UpperAscii(parsed.Communicator);
  if (code.empty() || code == "TCP" || code == "NPTCP" || code == "LOCALSERVER")
    ParseConnectString(parsed.Address, false, &problems);
  return problems;
}

}  // namespace kov::appclient
