/*
 * Turns the communicator's SSL settings into a client TLS context, after a connection warning when
 * the settings switch the certificate check off.
 */
#include "appclient/server_tls_context.h"

namespace kov::appclient {

void WarnUncheckedCertificate(const std::string& link) {
  ConnectionWarning("the certificate of " + link +
                    " is not checked ([Connect] SSLInsecure): the connection is open to anyone "
                    "who can intercept it");
}

std::shared_ptr<const platform::TlsContext> ServerTlsContext(const CommunicatorSettings& settings,
                                                             const std::string& link) {
  platform::TlsClientOptions options;
  options.caFile = settings.sslCAFile;
  options.verifyPeer = !settings.sslInsecure;
  // Comes before the context is built, so the warning is given even when Client then raises.
  if (settings.sslInsecure) WarnUncheckedCertificate(link);
  return platform::TlsContext::Client(options);
}

}  // namespace kov::appclient
