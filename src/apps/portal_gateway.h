#pragma once

// The composition root's choice of application server: made once at start
// from [Global] Server, and the one every connection of the portal uses.

#include <string>

namespace kov::apps {

struct TPortalGateway {
  // The connect string every portal connection uses.
  std::string server;
  // Whether it is the stand-in server inside this process.
  bool embedded = false;
};

// Whether the connect string names the server inside this process (its
// communicator is "DLL", in any letter case: "DLL_embedded").
bool NamesEmbeddedServer(const std::string& server);

// Prepares the data layers, then opens the embedded server over its
// database (creating the demonstration database on the first start) only
// when `server` names it; a server elsewhere is left to the start-up's
// check, and nothing local is made. Says on standard output which it is.
// Raises when the embedded server cannot be opened.
// Start-up only.
TPortalGateway OpenPortalGateway(const std::string& server);

}  // namespace kov::apps
