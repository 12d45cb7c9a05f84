#pragma once

#include <string>
#include <string_view>

#include "server/web/web_request.h"

// Marks a rendered page as a download: the "Content-Disposition" header
// that makes the browser save the reply under the file name of the path.
namespace kov::server {

// The file name as it may stand between the header's double quotes: double
// quotes, backslashes, CR, LF and every other control character removed, so
// it can neither end the quoted name early nor start a header line.
std::string CleanDownloadFileName(std::string_view name);

// "attachment;filename=" and the cleaned last segment of the path, quoted.
std::string DownloadDisposition(std::string_view path);

// Whether the reply is a download: the path's extension (from its last ".",
// dot included) occurs in downloadExts, or a GET request's query field
// "kovdocdnl" is exactly "1".
bool IsDownloadRequest(TKovWebRequest& request, const std::string& downloadExts);

// The hook run after a page is rendered and before its reply is sent: sets
// the header for a download. A failure is logged as "Error After Dispatch: "
// with its message and leaves the reply unchanged.
void MarkDownload(TKovWebRequest& request, TKovWebReply& reply, const std::string& downloadExts);

}  // namespace kov::server
