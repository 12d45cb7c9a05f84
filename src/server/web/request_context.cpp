/*
 * Ties one request's identity, decoded data, reply and session together and mirrors them onto the
 * thread that serves it, first the identity alone, then the rest.
 */
#include "server/web/request_context.h"

#include <utility>

namespace kov::server {

TKovRequestContext::TKovRequestContext(std::string_view requestText)
    : guid_(CreateSecureGUID()), text_(requestText) {}

std::string TKovRequestContext::GuidText() const { return GuidHexText(guid_); }

void TKovRequestContext::Bind(TKovWebRequest& request, TKovWebReply& reply,
                              TIWApplicationPtr session) {
  request_ = &request;
  reply_ = &reply;
  session_ = std::move(session);
}

TKovRequestBridge::TKovRequestBridge(const TKovRequestContext& context)
    : context_(context), identity_(context.Guid(), context.Text()) {}

void TKovRequestBridge::Publish() {
  // Called before Bind, this finds a null session and hands the scopes nulls, without an error.
  TIWApplication* session = context_.Session().get();
  session_.emplace(session);
  exchange_.emplace(session ? context_.Request() : nullptr, session ? context_.Reply() : nullptr);
}

}  // namespace kov::server
