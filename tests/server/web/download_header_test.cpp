// The download header of rendered pages: when a reply is marked as a
// download, and the file name that reaches the header line.
#include <gtest/gtest.h>

#include <string>

#include "platform/http/http_message.h"
#include "server/web/download_header.h"
#include "server/web/web_request.h"

namespace kov::server {
namespace {

// What the browser receives as "Content-Disposition" for the request, with
// the download extensions ".xls,.csv"; empty when the reply is no download.
std::string DispositionFor(const std::string& method, const std::string& path,
                           const std::string& query = {}) {
  platform::HttpRequestData data;
  data.method = method;
  data.path = path;
  data.query = query;
  data.target = path + (query.empty() ? "" : "?" + query);
  TKovWebRequest request(data);
  TKovWebReply reply;
  reply.SetContentType("application/octet-stream");
  reply.WriteString("x");
  MarkDownload(request, reply, ".xls,.csv");
  platform::HttpResponseData out;
  reply.Commit(out);
  int lines = 0;
  for (const platform::HttpHeader& h : out.headers)
    if (h.name == "Content-Disposition") ++lines;
  EXPECT_LE(lines, 1) << path;
  return out.Header("Content-Disposition");
}

TEST(DownloadHeader, MarkedByExtensionOrByTheQueryField) {
  struct Case {
    const char* method;
    const char* path;
    const char* query;
    const char* header;
  };
  const Case cases[] = {
      {"GET", "/reports/plan.xls", "", "attachment;filename=\"plan.xls\""},
      {"POST", "/a/b/list.csv", "", "attachment;filename=\"list.csv\""},
      {"GET", "/page.html", "", ""},
      {"GET", "/page", "", ""},
      {"GET", "/page.html", "kovdocdnl=1", "attachment;filename=\"page.html\""},
      {"GET", "/page.html", "kovdocdnl=0", ""},
      {"GET", "/page.html", "kovdocdnl=11", ""},
      {"POST", "/page.html", "kovdocdnl=1", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DispositionFor(c.method, c.path, c.query), c.header) << c.method << " " << c.path
                                                                   << "?" << c.query;
}

// A decoded path may hold quotes and line breaks: they would end the quoted
// name or start a header line of their own.
TEST(DownloadHeader, FileNameLosesQuotesLineBreaksAndControlCharacters) {
  struct Case {
    std::string name, clean;
  };
  const Case cases[] = {
      {"plan.xls", "plan.xls"},
      {"a\"b.xls", "ab.xls"},
      {"a\r\nSet-Cookie: x=1.xls", "aSet-Cookie: x=1.xls"},
      {std::string("t\tab\x01\x1f\x7f", 8) + ".xls", "tab.xls"},
      {"back\\slash.xls", "backslash.xls"},
      {"Ünïcode €.xls", "Ünïcode €.xls"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanDownloadFileName(c.name), c.clean);
  EXPECT_EQ(DispositionFor("GET", "/r/x%22%0D%0ASet-Cookie:%20a=b.xls"),
            "attachment;filename=\"xSet-Cookie: a=b.xls\"");
}

}  // namespace
}  // namespace kov::server
