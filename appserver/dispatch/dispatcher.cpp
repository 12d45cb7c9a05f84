#include "appserver/dispatch/dispatcher.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "appserver/security/link_authentication.h"
#include "appserver/sqlite/held_bytes_budget.h"
#include "core/stream/stream.h"
#include "platform/address_group.h"
#include "protocol/batch_members.h"
#include "protocol/protocol_errors.h"
#include "protocol/sealed_message.h"

namespace kov::appserver {

using protocol::TCommandStream;

class EServerClassNotFound : public Exception {
 public:
  KOV_ERROR_NAME("EServerClassNotFound")
  KOV_ERROR_CATEGORY(kNotFound)
  using Exception::Exception;
};
class EObjectNotFound : public Exception {
 public:
  KOV_ERROR_NAME("EObjectNotFound")
  KOV_ERROR_CATEGORY(kNotFound)
  using Exception::Exception;
};
class EUnsupportedMessage : public Exception {
 public:
  KOV_ERROR_NAME("EUnsupportedMessage")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};
// A request beyond what the server lets one client hold.
class EServerLimit : public Exception {
 public:
  KOV_ERROR_NAME("EServerLimit")
  KOV_ERROR_CATEGORY(kLimit)
  using Exception::Exception;
};

std::string ExceptionClassName(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->Name();
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  const size_t colons = name.rfind("::");
  if (colons != std::string::npos) name.erase(0, colons + 2);
  if (name.starts_with("exception") || name.empty()) return "Exception";
  return name;
}

void WriteServerException(TCommandStream& reply, const std::string& className,
                          const std::string& message, const std::string& additional) {
  reply.WriteServerException(className, message, additional);
}

TDispatcher::TDispatcher(ServantRegistry registry, const protocol::WireSettings& settings,
                         std::shared_ptr<const ServerEnvironment> environment,
                         const ServerLimits& limits)
    : registry_(std::move(registry)),
      settings_(settings),
      environment_(std::move(environment)),
      limits_(limits) {
  counters_->heldQueryMemory = std::make_shared<THeldBytesBudget>(
      limits_.maxHeldQueryBytes, "every client's open queries");
  counters_->heldQueryMemoryByAddress = std::make_shared<TAddressBudgets>(
      limits_.maxHeldQueryBytesPerAddress, counters_->heldQueryMemory);
}

void TDispatcher::Prepare(TCommandStream& stream, const ClientContext& context) const {
  stream.SetUnicode(context.unicode);
  stream.SetCodePage(context.codePage);
  stream.SetStructureVersion(context.streamVersion);
  stream.SetMaxMessageSize(settings_.maxMessageSize);
  stream.SetCompressionThreshold(settings_.compressionThreshold);
  stream.SetMemoryAccount(counters_->messageMemory);
}

void TDispatcher::PrepareRequest(TCommandStream& stream, const ClientContext& context) const {
  Prepare(stream, context);
  stream.SetMaxMessageSize(std::min(settings_.maxMessageSize, limits_.maxRequestSize));
}

void TDispatcher::Process(ClientContext& context, TCommandStream& request,
                          TCommandStream& reply) const {
  if (environment_) context.environment = environment_.get();
  context.servants.CountIn(counters_);
  // A client stays in the budget of the address it first came from (a
  // recoverable one that comes back from another keeps it). An IPv6 host
  // holds a whole /64, and a mapped IPv4 address is that address: both
  // count as one address, as in the logon throttle.
  if (!context.queryMemory)
    context.queryMemory = std::make_shared<THeldBytesBudget>(
        limits_.maxHeldQueryBytesPerClient, "this client's open queries",
        counters_->heldQueryMemoryByAddress->ForAddress(platform::AddressGroup(context.peerAddress)));
  switch (request.CommandType()) {
    case protocol::ctAuthenticate:
      ProcessLinkStep(context, request, reply);
      return;
    case protocol::ctAuthWrappedMessage:
      ProcessSealed(context, request, reply);
      return;
    default:
      break;
  }
  if (const char* refusal = PlainRefusal(context)) {
    Prepare(reply, context);
    reply.Clear();
    WriteServerException(reply, "EAuthenticationNeededException", refusal);
    reply.FillInLength();
    return;
  }
  ProcessOne(context, request, reply, false);
  // A transaction lives inside one message (the batch from its start to its
  // commit); one left open is rolled back so that nothing half-done stays.
  if (context.inTransaction) {
    try {
      context.AbandonTransaction();
    } catch (const std::exception& e) {
      WriteServerException(reply, ExceptionClassName(e), e.what());
      reply.SetReturnID(0);
    }
  }
  if (context.compressReplies && !context.inProcess && reply.CommandType() != protocol::ctException)
    reply.CompressBody(false);
  reply.FillInLength();
}

const char* TDispatcher::PlainRefusal(const ClientContext& context) const {
  if (context.sealedMessage) return nullptr;
  // Once a link sealed, a plain message on it can only come from someone
  // else on the wire (or through a recoverable session's id, seen there).
  if (context.link && context.link->Sealing()) return "This connection takes sealed messages only";
  if (context.environment == nullptr || !context.environment->negotiate.requireAuthenticatedLink)
    return nullptr;
  if (!(context.link && context.link->Authenticated()))
    return "This server takes messages over authenticated connections only";
  // Outside TLS, only the sealing ties a message to the authenticated
  // client.
  if (!context.secureLink) return "This server takes sealed messages only outside TLS";
  return nullptr;
}

void TDispatcher::ProcessLinkStep(ClientContext& context, TCommandStream& request,
                                  TCommandStream& reply) const {
  PrepareRequest(request, context);
  Prepare(reply, context);
  reply.Clear();
  try {
    if (context.environment == nullptr || !context.environment->negotiate.LinksMayAuthenticate())
      throw EAuthenticationException(
          "This server does not authenticate connections ([Logon] LinkAuthentication)");
    if (request.CompressionMechanism() != 0 && !request.Decompress())
      throw EUnsupportedMessage("Unknown compression mechanism " +
                                std::to_string(request.CompressionMechanism()));
    if (!context.link) context.link = std::make_shared<TLinkAuthentication>(context.environment->negotiate);
    context.link->Step(request, reply);
  } catch (const std::exception& e) {
    WriteServerException(reply, ExceptionClassName(e), e.what());
  }
  reply.FillInLength();
}

void TDispatcher::ProcessSealed(ClientContext& context, TCommandStream& request,
                                TCommandStream& reply) const {
  PrepareRequest(request, context);
  Prepare(reply, context);
  reply.Clear();
  // The client authenticates and sends the message again.
  if (!context.link || !context.link->Authenticated()) {
    WriteServerException(reply, "EAuthenticationNeededException",
                         "The connection is not authenticated");
    reply.FillInLength();
    return;
  }
  TCommandStream inner(protocol::DefaultCommandStreamSize, settings_);
  TCommandStream innerReply(protocol::DefaultCommandStreamSize, settings_);
  PrepareRequest(inner, context);
  Prepare(innerReply, context);
  try {
    if (request.CompressionMechanism() != 0 && !request.Decompress())
      throw EUnsupportedMessage("Unknown compression mechanism " +
                                std::to_string(request.CompressionMechanism()));
    protocol::UnwrapCommandStream(context.link->Context(), request, inner);
  } catch (const std::exception& e) {
    // A message that does not unwrap was altered, replayed or reordered:
    // it is not served, and the link must authenticate anew.
    context.link->Drop();
    WriteServerException(reply, ExceptionClassName(e), e.what());
    reply.FillInLength();
    return;
  }
  context.link->NoteSealed();
  if (inner.CommandType() == protocol::ctAuthenticate ||
      inner.CommandType() == protocol::ctAuthWrappedMessage) {
    innerReply.Clear();
    WriteServerException(innerReply, "EUnsupportedMessage",
                         "A sealed message may not hold a message of kind " +
                             std::to_string(inner.CommandType()));
    innerReply.FillInLength();
  } else {
    context.sealedMessage = true;
    struct Unseal {
      bool& flag;
      ~Unseal() { flag = false; }
    } unseal{context.sealedMessage};
    Process(context, inner, innerReply);
  }
  try {
    protocol::WrapCommandStream(context.link->Context(), innerReply, reply);
  } catch (const protocol::EMessageTooLarge& e) {
    // The sealing's overhead would take the reply past the largest message
    // (refused before sealing, so the sequence stays whole): the client
    // hears why, sealed, and the link stays up.
    innerReply.Clear();
    WriteServerException(innerReply, ExceptionClassName(e), e.what());
    innerReply.FillInLength();
    reply.Clear();
    protocol::WrapCommandStream(context.link->Context(), innerReply, reply);
  }
  reply.FillInLength();
}

namespace {

// Runs the check a servant left pending unless this message goes on with
// its run.
void RunPendingCheckBefore(ClientContext& context, const protocol::TCommandMessage& in) {
  if (!context.pendingCheck.run) return;
  if (in.CommandType == protocol::ctObjectCommand) {
    const ServantTable::Entry* entry = context.FindServant(in.ObjectAddress);
    if (entry != nullptr && context.ContinuesPendingCheck(entry->servant.get(), in.CommandID))
      return;
  }
  // The check belongs to the members before this one: its failure is
  // theirs, which fails the transaction, and this member is served as it
  // would have been after that failed member.
  try {
    context.RunPendingCheck();
  } catch (const std::exception& e) {
    if (context.inTransaction && context.transactionFailure.empty())
      context.transactionFailure = e.what();
  }
}

}  // namespace

void TDispatcher::ProcessOne(ClientContext& context, TCommandStream& request, TCommandStream& reply,
                             bool inBatch) const {
  PrepareRequest(request, context);
  Prepare(reply, context);
  reply.ClearKeeping(kKeptReplyBytes);
  const protocol::TCommandMessage in = request.Header();
  reply.SetObjectAddress(in.ObjectAddress);
  reply.SetCommandID(in.CommandID);
  reply.SetCommandType(protocol::ctReturnedResult);
  RunPendingCheckBefore(context, in);
  try {
    if (in.CompressionMechanism != 0 && !request.Decompress())
      throw EUnsupportedMessage("Unknown compression mechanism " +
                                std::to_string(in.CompressionMechanism));
    request.MoveToParameterStreamStart();
    switch (in.CommandType) {
      case protocol::ctCreationCommand: {
        const std::string className = request.REadOCString();
        // Before the logon every class but the open ones is refused alike,
        // so that a client cannot learn which classes the server has.
        if (!context.user.authenticated && !registry_.OpenBeforeLogon(className))
          throw ENotLoggedOn("Not logged on");
        std::shared_ptr<const ServantClass> servantClass = registry_.Class(className);
        if (!servantClass) throw EServerClassNotFound("Class " + className + " not found");
        if (context.ServantCount() >= static_cast<size_t>(limits_.maxObjectsPerClient))
          throw EServerLimit("A client may hold at most " +
                             std::to_string(limits_.maxObjectsPerClient) +
                             " objects; free some before creating more");
        std::unique_ptr<TServant> servant = servantClass->factory(request, context);
        reply.SetObjectAddress(context.AddServant(std::move(servant), std::move(servantClass)));
        break;
      }
      case protocol::ctObjectCommand: {
        const ServantTable::Entry* entry = context.FindServant(in.ObjectAddress);
        if (entry == nullptr)
          throw EObjectNotFound("Object " + std::to_string(in.ObjectAddress) + " not found");
        // The class's declaration decides before the servant reads a byte.
        entry->servantClass->RequireAllowed(in.CommandID, context);
        entry->servant->Command(in.CommandID, request, reply, context);
        break;
      }
      case protocol::ctDestructor:
        context.FreeServant(in.ObjectAddress);
        break;
      case protocol::ctBatch:
        if (inBatch) throw EUnsupportedMessage("A batch cannot hold a batch");
        ProcessBatch(context, request, reply);
        break;
      default:
        throw EUnsupportedMessage("Message kind " + std::to_string(in.CommandType) +
                                  " is not supported");
    }
  } catch (const std::exception& e) {
    WriteServerException(reply, ExceptionClassName(e), e.what());
    if (context.inTransaction && context.transactionFailure.empty())
      context.transactionFailure = e.what();
  }
  reply.SetReturnID(0);
  reply.FillInLength();
}

void TDispatcher::ProcessBatch(ClientContext& context, TCommandStream& request,
                               TCommandStream& reply) const {
  // Check the framing of every member before running any, so that a broken
  // batch runs nothing and a sound one gets exactly one reply per member.
  // The check steps over each member; the run below copies them out.
  const int64_t start = request.Position();
  int64_t members = 0;
  while (protocol::SkipBatchMember(request)) {
    if (++members > limits_.maxBatchMembers)
      throw EServerLimit("A batch may carry at most " + std::to_string(limits_.maxBatchMembers) +
                         " messages");
  }
  request.SetPosition(start);
  reply.SetCommandType(protocol::ctBatch);
  TCommandStream member(256, settings_);
  TCommandStream subReply(256, settings_);
  while (request.GetSubCommandStream(member)) {
    ProcessOne(context, member, subReply, true);
    reply.AddSubCommandStream(subReply);
  }
}

}  // namespace kov::appserver
