// The sort of a list request over the page-action dispatcher's request.
#include "webctl/script_helpers/sort_field_request.h"

#include <gtest/gtest.h>

#include "dispatch/http/kov_http_adapters.h"
#include "dispatch/http/kov_http_dispatcher.h"
#include "platform/http/http_message.h"
#include "server/web/web_request.h"

namespace kov::webctl {
namespace {

// Each row is turned into a complete request, wrapped in the dispatcher's adapter and read by
// GetSortFieldListFromRequest. The sort is taken from the query of a GET and from the body of a
// POST, and a missing or empty field name gives no entry, even when an order is present.
TEST(SortFieldRequest, ReadsTheFieldsOfTheMethodsOwnPlace) {
  const struct {
    const char* method;
    const char* query;
    const char* body;
    const char* field;  // nullptr: no entry
    core::TSQLOrder order;
  } cases[] = {
      {"GET", "sortField=Name&sortOrder=Desc", "", "Name", core::q3oDesc},
      // Only "Desc" exactly sorts downwards.
      {"GET", "sortField=Name&sortOrder=desc", "", "Name", core::q3oAsc},
      {"GET", "sortField=RES_DESCR", "", "RES_DESCR", core::q3oAsc},
      {"GET", "sortOrder=Desc", "", nullptr, core::q3oAsc},
      {"GET", "sortField=", "", nullptr, core::q3oAsc},
      // A GET's body is not read, nor a POST's query.
      {"GET", "", "sortField=Name", nullptr, core::q3oAsc},
      {"POST", "sortField=Name&sortOrder=Desc", "", nullptr, core::q3oAsc},
      {"POST", "", "sortField=Name&sortOrder=Desc", "Name", core::q3oDesc},
      {"POST", "sortField=Other", "sortField=Name", "Name", core::q3oAsc},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, as all rows share the same checks.
    SCOPED_TRACE(std::string(c.method) + " ?" + c.query + " " + c.body);
    platform::HttpRequestData data;
    data.method = c.method;
    data.query = c.query;
    data.path = "/kvpajax/List";
    // The question mark is added only when there is a query, as in a real request line.
    data.target = data.path + (data.query.empty() ? "" : "?" + data.query);
    // Marks the body as form fields, so that a POST's sort can be read from it. GET rows carry it
    // too, which shows that the method decides.
    data.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    data.body = c.body;
    // Has to outlive the adapter made over it in the next step.
    server::TKovWebRequest request(data);
    const std::shared_ptr<dispatch::IKovHttpRequest> adapter = dispatch::MakeKovHttpRequest(request);
    const core::TSortFieldList list = GetSortFieldListFromRequest(*adapter);
    if (c.field == nullptr) {
      EXPECT_TRUE(list.empty());
      // Without an entry there is nothing more to compare, and the checks below would index an
      // empty list.
      continue;
    }
    // Stops the test on a wrong count, because the next checks read the first entry.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Field, c.field);
    EXPECT_EQ(list[0].Alias, "");
    EXPECT_EQ(list[0].SortOrder, c.order);
  }
}

}  // namespace
}  // namespace kov::webctl
