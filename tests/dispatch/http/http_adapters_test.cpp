// The request and reply interfaces over the web server's request and reply.
#include <gtest/gtest.h>

#include "dispatch/http/kov_http_adapters.h"
#include "platform/http/http_message.h"
#include "platform/web_broker_exception.h"
#include "server/web/web_request.h"

namespace kov::dispatch {
namespace {

// Two headers differ in name only by case and carry different values, so a test can tell which of
// them a lookup returns.
platform::HttpRequestData FormPost(std::string body, std::string contentType) {
  platform::HttpRequestData data;
  data.method = "POST";
  data.target = data.path = "/kvpajax/Act";
  data.headers = {{"Content-Type", std::move(contentType)}, {"x-Thing", "1"}, {"X-THING", "2"}};
  data.body = std::move(body);
  return data;
}

// A nameless field is one that begins with "=". Only that first sign is cut off, so "=x=y=z" gives
// "x=y=z", and one field at most is taken: of "=first" and "=second" the latter stays in the list.
TEST(HttpRequestAdapter, TakesTheFirstNamelessFieldAsTheContent) {
  const struct {
    std::vector<std::string> fields;
    std::string content;
    std::vector<std::string> left;
  } cases[] = {
      {{"=<a>x</a>", "a=1"}, "<a>x</a>", {"a=1"}},
      {{"a=1"}, "", {"a=1"}},
      {{"=first", "=second"}, "first", {"=second"}},
      {{"=x=y=z"}, "x=y=z", {}},
  };
  for (const auto& c : cases) {
    // The body is empty, so the content fields are just those added by hand below.
    const platform::HttpRequestData data = FormPost("", "text/plain");
    server::TKovWebRequest request(data);
    for (const std::string& f : c.fields) request.ContentFields().Add(f);
    auto adapter = MakeKovHttpRequest(request);
    EXPECT_EQ(adapter->GetContent(), c.content);
    EXPECT_EQ(adapter->GetContentFields().ToStringArray(), c.left);
    // A second adapter over the same request finds the field gone.
    if (!c.content.empty() && c.left.empty()) {
      // Tried only where nothing is left over. After "=first" and "=second" the remaining nameless
      // field could become the content of a second adapter.
      EXPECT_EQ(MakeKovHttpRequest(request)->GetContent(), "");
    }
  }
}

TEST(HttpRequestAdapter, PostedXmlBecomesTheContent) {
  // The attribute holds an "=", which would split the text into a name and a value if the body
  // were read as form fields. It has to arrive whole, with no fields beside it.
  const platform::HttpRequestData data = FormPost("<q a=\"1=2\"/>", "text/xml");
  server::TKovWebRequest request(data);
  auto adapter = MakeKovHttpRequest(request);
  EXPECT_EQ(adapter->GetContent(), "<q a=\"1=2\"/>");
  EXPECT_EQ(adapter->GetContentFields().Count(), 0);
}

TEST(HttpRequestAdapter, HeadersMethodsAndCookies) {
  platform::HttpRequestData data = FormPost("a=1", "application/x-www-form-urlencoded");
  data.headers.push_back({"Cookie", "IW_CustomTrackID_7002=S; other=o"});
  server::TKovWebRequest request(data);
  auto adapter = MakeKovHttpRequest(request);
  EXPECT_EQ(adapter->GetRawHeaderValue("X-Thing"), "2");  // the last one wins
  EXPECT_EQ(adapter->GetRawHeaderValue(""), "");
  EXPECT_EQ(adapter->GetRawHeaderValue("Missing"), "");
  // The value starts after the colon and its optional blanks, however many.
  const struct {
    const char* line;
    const char* value;
  } raw[] = {{"kov_http_method:delete", "delete"},
             {"kov_http_method: put", "put"},
             {"kov_http_method:  \tpost", "post"},
             {"kov_http_method:", ""},
             {"kov_http_method: ", ""}};
  for (const auto& c : raw) {
    // The lines pile up under one name, and each turn expects the value just added, even an empty
    // one. The adapter was made before them, so it has to look the headers up at the call and not
    // keep a copy from its creation.
    request.RawHeaders().Add(c.line);
    EXPECT_EQ(adapter->GetRawHeaderValue("KOV_HTTP_METHOD"), c.value) << c.line;
  }
  EXPECT_EQ(adapter->GetCookieValue("iw_customtrackid_7002"), "S");
  EXPECT_EQ(adapter->GetContentFields().Values("a"), "1");
  EXPECT_EQ(adapter->GetHttpMethod(), hmPost);
  // These methods have no value of their own and come out as hmNone. Each needs a new request,
  // built after data.method is changed.
  for (const char* method : {"DELETE", "OPTIONS", "PATCH"}) {
    data.method = method;
    server::TKovWebRequest other(data);
    EXPECT_EQ(MakeKovHttpRequest(other)->GetHttpMethod(), hmNone) << method;
  }
}

TEST(HttpRequestAdapter, UploadedFileStreamsAreCopiedOncePerAdapter) {
  platform::HttpRequestData data = FormPost(
      "--B\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"a.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nhello\r\n--B--\r\n",
      "multipart/form-data; boundary=B");
  server::TKovWebRequest request(data);
  // The test does not hold on to the adapter, so the file list has to go on working without it.
  // The request itself stays alive to the end of the test.
  auto files = MakeKovHttpRequest(request)->GetFiles();
  ASSERT_EQ(files->GetCount(), 1);
  auto file = files->GetItem(0);
  EXPECT_EQ(file->GetFieldName(), "doc");
  EXPECT_EQ(file->GetFileName(), "a.txt");
  EXPECT_EQ(file->GetContentType(), "text/plain");
  core::TMemoryStream& first = file->GetStream();
  // The stream is left at its end, after the 5 bytes of "hello", so a reader has to rewind it
  // first.
  EXPECT_EQ(first.Position(), 5);
  EXPECT_EQ(&file->GetStream(), &first);
  // The first item is still held by file here, so its stream's address cannot be reused and the
  // two addresses are sure to tell two copies apart.
  EXPECT_NE(&files->GetItem(0)->GetStream(), &first);
}

TEST(HttpResponseAdapter, ReplyKindsAndCookies) {
  server::TKovWebReply reply;
  auto response = MakeKovHttpResponse(reply);
  // Writing a text settles the kind of reply. A status code counts as another kind, so SetCode
  // throws until ResetReplyType clears the first.
  response->WriteString("x");
  try {
    response->SetCode(493);
    FAIL();
  } catch (const EWebBrokerException& e) {
    EXPECT_EQ(e.Message(), "Reply type already set.");
  }
  response->ResetReplyType();
  response->SetCode(493);
  EXPECT_EQ(response->GetCode(), 493);
  auto cookies = response->GetCookies();
  cookies->Add("a", "1", "/", "", 0);
  cookies->Add("b", "2", "/", "", 0);
  // Insert puts the cookie in place of the one at the index instead of moving the others up: "a"
  // and "b" become "c" and "b", and the count stays 2.
  cookies->Insert(0, "c", "3", "/p", "d.example", 0);
  EXPECT_EQ(cookies->Count(), 2);
  EXPECT_EQ(cookies->Get(0)->GetName(), "c");
  EXPECT_EQ(cookies->Get(1)->GetName(), "b");
  cookies->Get(1)->SetExpires(25569.0 + 1);  // 1970-01-02
  EXPECT_DOUBLE_EQ(cookies->Get(1)->GetExpires(), 25570.0);
  cookies->Delete(0);
  EXPECT_EQ(cookies->Count(), 1);
  // One cookie is left by now, so index 5 is out of range and must throw rather than be ignored.
  EXPECT_THROW(cookies->Delete(5), std::exception);
  // Unlike SetCode after a written text, a redirect is accepted after a status code without a
  // reset, and its 302 replaces the 493.
  response->SendRedirect("/x");
  platform::HttpResponseData out;
  reply.Commit(out);
  EXPECT_EQ(out.status, 302);
  EXPECT_EQ(out.Header("Location"), "/x");
}

}  // namespace
}  // namespace kov::dispatch
