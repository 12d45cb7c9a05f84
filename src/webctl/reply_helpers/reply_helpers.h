#pragma once

#include <string>

#include "core/log/core_log.h"
#include "server/web/web_request.h"

// The header sets of the three kinds of body the portal writes itself
// (HTML, JSON, XML) and the writers of their text. The configure routines
// and the first writer take the portal's reply interface, or any reply
// with its GetHeaders, SetContentType, SetAllowCaching, SetLastModified and
// WriteString; the other two writers take the web server's own reply. They
// only append: configuring a reply twice carries the lines twice, and the
// last content type set wins.
namespace kov::webctl {

template <class Reply>
void ConfigureDefaultResponse(Reply& reply) {
  reply.SetContentType("text/html; charset=utf-8");
  reply.GetHeaders().Add("pragma: no-cache");
  reply.GetHeaders().Add("Cache-Control: no-cache");
  reply.SetAllowCaching(false);
}

// The JSON and XML sets: no caching anywhere; the last-modified time is
// set, though the reply sends it only if caching is allowed later.
template <class Reply>
void ConfigureNoStoreResponse(Reply& reply, const char* contentType) {
  reply.GetHeaders().Add("Cache-Control: no-cache");
  reply.GetHeaders().Add("pragma: public, no-store, max-age=0");
  reply.GetHeaders().Add("vary: *");
  reply.SetContentType(contentType);
  reply.SetAllowCaching(false);
  reply.SetLastModified(core::LocalNow());
}

template <class Reply>
void ConfigureJsonResponse(Reply& reply) {
  ConfigureNoStoreResponse(reply, "application/json; charset=utf-8");
}

template <class Reply>
void ConfigureXmlResponse(Reply& reply) {
  ConfigureNoStoreResponse(reply, "text/xml; charset=utf-8");
}

template <class Reply>
void WriteResponseContent(Reply& reply, const std::string& content) {
  reply.WriteString(content);
}

// The web server's own reply (the print pages).
inline void WriteResponseContent(server::TKovWebReply& reply, const std::string& content) {
  reply.WriteString(content);
}

// A script answering an asynchronous control event: the content type is
// set after the text, whatever was set before.
inline void WriteIW8ResponseContent(server::TKovWebReply& reply, const std::string& script) {
  reply.WriteString(script);
  reply.SetContentType("text/javascript; charset=UTF-8");
}

}  // namespace kov::webctl
