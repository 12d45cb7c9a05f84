#pragma once

// Answers one message of a client: creations (kind 0), calls (1), frees (5)
// and batches (6, one sub-reply per member, in order). Every failure becomes
// a kind-4 reply with the exception's class name and message. A client's
// requests, batches and objects are bounded by the server's limits.

#include <memory>
#include <string>

#include "appserver/dispatch/client_context.h"
#include "appserver/dispatch/servant_registry.h"
#include "appserver/dispatch/server_limits.h"
#include "protocol/command_stream.h"
#include "protocol/wire_settings.h"

namespace kov::appserver {

// A connection's reply buffer up to this size (that of a reply of a
// thousand rows) is kept for its next reply instead of being freed and
// grown again; a larger one is given back.
inline constexpr int32_t kKeptReplyBytes = 256 * 1024;

// Thread-safe: built once, then used only through const members by every
// connection's thread at once, each with a ClientContext of its own (one
// thread at a time per context); the counters it shares are atomic.
class TDispatcher {
 public:
  // The environment, when given, is handed to every client's servants.
  TDispatcher(ServantRegistry registry, const protocol::WireSettings& settings,
              std::shared_ptr<const ServerEnvironment> environment = {},
              const ServerLimits& limits = {});

  // Reads the request (decompressing it) and leaves the whole reply in
  // `reply`, compressed when the client allows it and it is not kind 4.
  void Process(ClientContext& context, protocol::TCommandStream& request,
               protocol::TCommandStream& reply) const;

  const protocol::WireSettings& Settings() const { return settings_; }
  const ServerLimits& Limits() const { return limits_; }
  // What the server holds now; shared by every client of this dispatcher.
  ServerCounters& Counters() const { return *counters_; }
  const std::shared_ptr<ServerCounters>& SharedCounters() const { return counters_; }
  // A stream set up with this server's settings for the client, its buffer
  // counted in the server's message memory.
  void Prepare(protocol::TCommandStream& stream, const ClientContext& context) const;
  // The same for a stream that takes a request: it is bounded by the
  // request size limit.
  void PrepareRequest(protocol::TCommandStream& stream, const ClientContext& context) const;

 private:
  void ProcessOne(ClientContext& context, protocol::TCommandStream& request,
                  protocol::TCommandStream& reply, bool inBatch) const;
  // A kind-12 message: one step of the link's own authentication.
  void ProcessLinkStep(ClientContext& context, protocol::TCommandStream& request,
                       protocol::TCommandStream& reply) const;
  // Why a plain message may not be served on this link (answered with a
  // demand for authentication), or null when it may.
  const char* PlainRefusal(const ClientContext& context) const;
  // A kind-14 message: unwrapped, served, and its reply sealed.
  void ProcessSealed(ClientContext& context, protocol::TCommandStream& request,
                     protocol::TCommandStream& reply) const;
  void ProcessBatch(ClientContext& context, protocol::TCommandStream& request,
                    protocol::TCommandStream& reply) const;

  ServantRegistry registry_;
  protocol::WireSettings settings_;
  std::shared_ptr<const ServerEnvironment> environment_;
  ServerLimits limits_;
  std::shared_ptr<ServerCounters> counters_ = std::make_shared<ServerCounters>();
};

// The kind-4 body: class name, message and additional text.
void WriteServerException(protocol::TCommandStream& reply, const std::string& className,
                          const std::string& message, const std::string& additional = "");
// The class name a reply reports for an exception: a system error's own name
// (kov::Exception::Name); for an error of the standard library, its class
// name there without its namespaces.
std::string ExceptionClassName(const std::exception& e);

}  // namespace kov::appserver
