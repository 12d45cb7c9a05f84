/*
 * Decides from a request's path and query whether the rendered page is to be saved rather than
 * shown, and sets the header for it. MarkDownload drives the rest: the test comes first, and only
 * a download has its last path segment cleaned and quoted.
 */
#include "server/web/download_header.h"

#include <exception>

#include "server/settings/server_globals.h"

namespace kov::server {

std::string CleanDownloadFileName(std::string_view name) {
  std::string clean;
  clean.reserve(name.size());
  for (const char c : name) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall under the 0x20
    // test, so accented letters would be lost.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') continue;
    clean += c;
  }
  return clean;
}

std::string DownloadDisposition(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return "attachment;filename=\"" + CleanDownloadFileName(name) + "\"";
}

bool IsDownloadRequest(TKovWebRequest& request, const std::string& downloadExts) {
  const std::string& path = request.PathInfo();
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && downloadExts.find(path.substr(dot)) != std::string::npos)
    return true;
  return request.Method() == "GET" && request.QueryFields().Values("kovdocdnl") == "1";
}

void MarkDownload(TKovWebRequest& request, TKovWebReply& reply, const std::string& downloadExts) {
  try {
    if (IsDownloadRequest(request, downloadExts))
      reply.Headers().SetValues("Content-Disposition", DownloadDisposition(request.PathInfo()));
  } catch (const std::exception& e) {
    LogErrorLine(std::string("Error After Dispatch: ") + e.what());
  }
}

}  // namespace kov::server
