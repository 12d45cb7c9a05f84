#include "apps/portal_gateway.h"

#include <cstdio>

#include "appclient/connection/distributed_connection.h"
#include "apps/embedded_session.h"
#include "core/text/ascii_case.h"

namespace kov::apps {

bool NamesEmbeddedServer(const std::string& server) {
  try {
    return core::SameText(appclient::SplitConnectString(server).Communicator, "DLL");
  } catch (const std::exception&) {
    // A connect string that cannot be read names no server here; the
    // start-up's check reports it.
    return false;
  }
}

TPortalGateway OpenPortalGateway(const std::string& server) {
  TPortalGateway gateway{server, NamesEmbeddedServer(server)};
  if (gateway.embedded) {
    RunEmbeddedSession();
  } else {
    PreparePortalDataLayers();
    std::printf("The application server is %s: the embedded server is not opened\n",
                server.c_str());
  }
  return gateway;
}

}  // namespace kov::apps
