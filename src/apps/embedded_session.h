#pragma once

namespace kov::apps {

// Opens a portal session on the embedded default (the stand-in application
// server in-process over its database, created with the demonstration data
// on the first start), reads a few tables, says on standard output what it
// did and closes the session. Raises when any step fails.
// Start-up only: it prepares the process-wide data layers.
void RunEmbeddedSession();

}  // namespace kov::apps
