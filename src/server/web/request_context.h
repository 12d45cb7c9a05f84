#pragma once

// What one browser request carries from its arrival to its reply, held in
// one object: its identity (a secure GUID and the request's text), the
// decoded request, the reply being built and the browser session it names.
// TKovWebServer::Handle makes one per request and hands it to the responder
// it dispatches to; code that is handed it reads the request from it.
//
// Code reached without it (the pages, the print views, helpers deep below a
// responder, whose signatures do not carry it) reads the same values from
// thread-locals: CurrentWebSession, CurrentRequest, CurrentResponse,
// RequestGUIDASString, RequestText. TKovRequestBridge fills those from the
// context and takes them away again however the request ends, so that they
// are only ever a view of the context of the request the thread serves.
// Every thread_local of the sources is listed, with what it carries and
// why, in docs/thread-locals.md (the CTest "thread_locals" checks the list).

#include <optional>
#include <string>
#include <string_view>

#include "platform/guid.h"
#include "server/sessions/iw_sessions.h"
#include "server/web/current_request.h"
#include "server/web/request_identity.h"
#include "server/web/temp_files.h"

namespace kov::server {

class TKovWebRequest;
class TKovWebReply;

// Not thread-safe: one request's, used by the thread serving it.
class TKovRequestContext {
 public:
  // A new request with a new secure GUID (raises kov::Exception when the
  // random generator fails); `requestText` is the request's path as it may
  // be logged.
  explicit TKovRequestContext(std::string_view requestText);
  TKovRequestContext(const TKovRequestContext&) = delete;
  TKovRequestContext& operator=(const TKovRequestContext&) = delete;

  const platform::GuidBytes& Guid() const { return guid_; }
  // The GUID as 32 upper-case hexadecimal digits (as RequestGUIDASString).
  std::string GuidText() const;
  const std::string& Text() const { return text_; }

  // Once the request is decoded and its session found: the request, its
  // reply and its session (locked for the request; null without one).
  void Bind(TKovWebRequest& request, TKovWebReply& reply, TIWApplicationPtr session);
  // Null before Bind.
  TKovWebRequest* Request() const { return request_; }
  TKovWebReply* Reply() const { return reply_; }
  // Null before Bind and for a request without a session.
  const TIWApplicationPtr& Session() const { return session_; }

 private:
  platform::GuidBytes guid_;
  std::string text_;
  TKovWebRequest* request_ = nullptr;
  TKovWebReply* reply_ = nullptr;
  TIWApplicationPtr session_;
};

// The thread-locals as a view of one context: made at the start of the
// request, it puts the context's identity on the thread; Publish puts its
// session, request and reply there once the context is bound (request and
// reply only with a session, as CurrentRequest promises). When the bridge
// goes, on every way out of the request, exceptions included, the thread
// holds again what it held before. Not thread-safe: made and ended on the
// serving thread.
class [[nodiscard]] TKovRequestBridge {
 public:
  explicit TKovRequestBridge(const TKovRequestContext& context);
  TKovRequestBridge(const TKovRequestBridge&) = delete;
  TKovRequestBridge& operator=(const TKovRequestBridge&) = delete;
  // At most once, after the context's Bind.
  void Publish();

 private:
  const TKovRequestContext& context_;
  TRequestIdentityScope identity_;
  std::optional<TCurrentWebSessionScope> session_;
  std::optional<TCurrentRequestScope> exchange_;
};

}  // namespace kov::server
