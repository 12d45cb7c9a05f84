#pragma once

// The client's TLS context for a link to the application server (the
// server connection and its notification link), from the communicator
// settings: the trusted certificates, and whether the server's certificate
// is checked at all; and the warning every link whose certificate goes
// unchecked earns.

#include <memory>
#include <string>

#include "appclient/communicator.h"
#include "platform/tls.h"

namespace kov::appclient {

// Warns that the certificate of `link` goes unchecked ([Connect]
// SSLInsecure): said at every connect of such a link.
void WarnUncheckedCertificate(const std::string& link);

// `link` names the link in the warning, e.g. "the application server
// host:port". With [Connect] SSLInsecure on, every call warns that the
// link's certificate goes unchecked. Raises ESslCertException when the
// trusted certificates cannot be loaded.
std::shared_ptr<const platform::TlsContext> ServerTlsContext(const CommunicatorSettings& settings,
                                                             const std::string& link);

}  // namespace kov::appclient
