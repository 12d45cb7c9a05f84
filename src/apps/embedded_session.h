#pragma once

namespace kov::apps {

// The process-wide data layers a portal session needs, whichever server it
// reaches: record and data layer settings, the security logic language,
// column defaults, the application-server drivers and the connections'
// password hashing and policy. Start-up only; once.
void PreparePortalDataLayers();

// Opens a portal session on the embedded default (the stand-in application
// server in-process over its database, created with the demonstration data
// on the first start), reads a few tables, says on standard output what it
// did and closes the session. Raises when any step fails.
// Start-up only: it prepares the process-wide data layers.
void RunEmbeddedSession();

}  // namespace kov::apps
