#pragma once

namespace kov::appclient {

// Start-up: the sessions of the server driver's codes take their attribute
// catalogue from the server (command 10), one per server database.
void RegisterDistAttributeCatalogue();

}  // namespace kov::appclient
