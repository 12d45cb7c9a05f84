/*
 * Checks the headers, content type, caching marks and body that the reply helpers set. The fixture
 * keeps a server reply and an adapter over it: most helpers write through the adapter, and the
 * checks read the reply behind it, so both must show the same state.
 */
#include "webctl/reply_helpers/reply_helpers.h"

#include <gtest/gtest.h>

#include <vector>

#include "dispatch/http/kov_http_adapters.h"
#include "dispatch/http/kov_http_dispatcher.h"

namespace kov::webctl {
namespace {

// The portal reply interface over the web server's own reply, as the
// page-action dispatcher hands it to handlers.
struct ReplyHelpersTest : ::testing::Test {
  std::vector<std::string> Lines() { return reply.Headers().ToStringArray(); }
  // Must stay declared before response, which is built over it during construction in member
  // order.
  server::TKovWebReply reply;
  std::shared_ptr<dispatch::IKovHttpResponse> response = dispatch::MakeKovHttpResponse(reply);
};

TEST_F(ReplyHelpersTest, JsonAndXmlSetsForbidCaching) {
  // The clock is read before and after the call, as the exact time set cannot be known.
  const double before = core::LocalNow();
  ConfigureJsonResponse(*response);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Cache-Control: no-cache", "pragma: public, no-store, max-age=0", "vary: *"}));
  EXPECT_EQ(reply.ContentType(), "application/json; charset=utf-8");
  EXPECT_FALSE(reply.AllowCaching());
  EXPECT_GE(reply.LastModified(), before);
  EXPECT_LE(reply.LastModified(), core::LocalNow());
  ConfigureXmlResponse(*response);
  // Header lines are added, not replaced: three from the JSON set and three from the XML set make
  // 6. The content type holds one value, so there the later call wins.
  EXPECT_EQ(Lines().size(), 6u);
  EXPECT_EQ(reply.ContentType(), "text/xml; charset=utf-8");
}

TEST_F(ReplyHelpersTest, HtmlSetInEitherOrderWithTheBody) {
  WriteResponseContent(*response, "Pong \xC3\xA9");
  // Writing an empty text must leave the earlier body as it is.
  WriteResponseContent(*response, "");
  ConfigureDefaultResponse(*response);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"pragma: no-cache", "Cache-Control: no-cache"}));
  EXPECT_EQ(reply.ContentType(), "text/html; charset=utf-8");
  // Unlike the JSON set, the HTML set leaves the modification time at 0.
  EXPECT_EQ(reply.LastModified(), 0.0);
  EXPECT_EQ(reply.Body(), "Pong \xC3\xA9");
  server::TKovWebReply other;
  auto otherResponse = dispatch::MakeKovHttpResponse(other);
  ConfigureDefaultResponse(*otherResponse);
  WriteResponseContent(*otherResponse, "Pong \xC3\xA9");
  EXPECT_EQ(other.Headers().ToStringArray(), Lines());
  EXPECT_EQ(other.Body(), reply.Body());
}

TEST_F(ReplyHelpersTest, ScriptWriterSetsItsTypeLast) {
  // Set beforehand to show that the script writer replaces an existing type. It takes the reply
  // itself, not the adapter.
  reply.SetContentType("text/html");
  WriteIW8ResponseContent(reply, "f();");
  EXPECT_EQ(reply.ContentType(), "text/javascript; charset=UTF-8");
  EXPECT_EQ(reply.Body(), "f();");
}

}  // namespace
}  // namespace kov::webctl
