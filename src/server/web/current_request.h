#pragma once

// The request and the reply the calling thread serves for a browser session,
// for code that is handed neither (the pages, the print views, helpers deep
// below a handler).

namespace kov::server {

class TKovWebRequest;
class TKovWebReply;

// The request of the calling thread's current browser session; null when the
// thread serves no session (static files, report threads, pool tasks).
TKovWebRequest* CurrentRequest();
// The reply being built for it; null likewise.
TKovWebReply* CurrentResponse();

// Sets both for the length of a request's dispatch (nulls for a request
// without a session) and puts back what was there before.
// Not thread-safe: made and ended on the serving thread.
class TCurrentRequestScope {
 public:
  TCurrentRequestScope(TKovWebRequest* request, TKovWebReply* reply);
  ~TCurrentRequestScope();
  TCurrentRequestScope(const TCurrentRequestScope&) = delete;
  TCurrentRequestScope& operator=(const TCurrentRequestScope&) = delete;

 private:
  TKovWebRequest* previousRequest_;
  TKovWebReply* previousReply_;
};

}  // namespace kov::server
