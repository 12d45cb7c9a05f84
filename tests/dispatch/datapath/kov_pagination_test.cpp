// The paginator over the stand-in server and the demonstration database,
// in process and over TCP: the bookings page through an id list read once,
// the sqlite3 command line giving the expected ids; the list is read again
// when the condition or the sort changes; the limited user pages through
// his own bookings only; a sort field that is no field of the table is
// refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/restoring_fixture.h"
#include "dispatch/rest/kov_pagination.h"
#include "dispatch/rest/rest_fields.h"

namespace kov::appserver::datapath_test {
namespace kov_pagination_test {

using dispatch::RSortField;
using dispatch::TKovPagination;
using dispatch::TSortFieldList;

// The booking ids of a page's text, in its order.
std::vector<std::string> Ids(const std::string& page) {
  std::vector<std::string> ids;
  static const std::regex id("\"BKG_ID\":([0-9]+)");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), id); it != std::sregex_iterator();
       ++it)
    ids.push_back((*it)[1]);
  return ids;
}

std::string Member(const std::string& page, const std::string& name) {
  const std::regex member(name + ": ([a-z0-9A-Z_]+)");
  std::smatch m;
  return std::regex_search(page, m, member) ? m[1].str() : "<none>";
}

class KovPaginationTest : public RestoringServerDataPathTest {
 protected:
  void As(const std::string& user, const std::string& password) {
    current_.reset();
    session_ = LogOn(user, password);
    current_ = std::make_unique<database::CurrentSessionScope>(session_.get());
  }
  std::string Page(TKovPagination& p, int start, int end) {
    entity::IKOFeedbackRef feedback;
    return p.GetEntitiesAsJsonString(start, end, feedback);
  }
  // The ids sqlite3 gives for a query, as a list.
  std::vector<std::string> Expected(const std::string& sql) {
    std::vector<std::string> ids;
    std::string text = server_->Sqlite3(sql);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      if (end > at) ids.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return ids;
  }
  static TSortFieldList Sort(std::vector<RSortField> fields) {
    return std::make_shared<const std::vector<RSortField>>(std::move(fields));
  }

  std::unique_ptr<database::TQ3Database> session_;
  std::unique_ptr<database::CurrentSessionScope> current_;
};

TEST_P(KovPaginationTest, BookingsPageThroughOneIdList) {
  As("Administrator", kAdminPassword);
  TKovPagination pages("Pagination_BKG", "BKG", {});
  pages.SetSortFieldsList(Sort({{"BKG_START", "", core::q3oDesc}}));
  const std::vector<std::string> all =
      Expected("SELECT BKG_ID FROM BKG WHERE BKG_ID <> 0 ORDER BY BKG_START DESC, BKG_ID;");
  ASSERT_GT(all.size(), 25u);
  const std::string first = Page(pages, 0, 10);
  EXPECT_EQ(Member(first, "count"), std::to_string(all.size()));
  EXPECT_EQ(Member(first, "refreshed"), "true");
  EXPECT_EQ(Member(first, "sortField"), "BKG_START");
  EXPECT_EQ(Member(first, "sortAsc"), "false");
  EXPECT_NE(first.find("fields: [MPLJobName,MPLTeamMemberSize],fieldsExp:["), std::string::npos);
  // The entities come back in the load's sort order: the page's ids.
  EXPECT_EQ(Ids(first), std::vector<std::string>(all.begin(), all.begin() + 10));
  const std::string second = Page(pages, 10, 20);
  EXPECT_EQ(Member(second, "refreshed"), "false");
  EXPECT_EQ(Ids(second), std::vector<std::string>(all.begin() + 10, all.begin() + 20));
  // A booking made meanwhile does not move the pages until the list is
  // read again.
  server_->Sqlite3Write(
      "UPDATE BKG SET BKG_START = '2099-01-01 09:00:00' WHERE BKG_ID = " + all.back() + ";");
  EXPECT_EQ(Ids(Page(pages, 10, 20)), std::vector<std::string>(all.begin() + 10, all.begin() + 20));
  // Past the end: an empty page, the count kept.
  const std::string beyond = Page(pages, static_cast<int>(all.size()) + 5,
                                  static_cast<int>(all.size()) + 15);
  EXPECT_TRUE(Ids(beyond).empty()) << beyond;
  EXPECT_EQ(Member(beyond, "count"), std::to_string(all.size()));
}

// Without a sort a list read anew restarts at its beginning; a changed
// condition reads it again, the same condition does not.
TEST_P(KovPaginationTest, AChangedConditionReadsTheListAgain) {
  As("Administrator", kAdminPassword);
  TKovPagination pages("Pagination_BKG", "BKG", {});
  pages.SetWhereClause("BKG_RES_ID = 1");
  const std::vector<std::string> one =
      Expected("SELECT BKG_ID FROM BKG WHERE BKG_RES_ID = 1 ORDER BY BKG_ID;");
  ASSERT_GT(one.size(), 3u);
  const std::string first = Page(pages, 2, 4);
  EXPECT_EQ(Member(first, "refreshed"), "true");
  EXPECT_EQ(Ids(first), std::vector<std::string>(one.begin(), one.begin() + 2));
  EXPECT_EQ(Ids(Page(pages, 2, 4)), std::vector<std::string>(one.begin() + 2, one.begin() + 4));
  pages.SetWhereClause("BKG_RES_ID = 1");
  EXPECT_EQ(Member(Page(pages, 0, 2), "refreshed"), "false");
  pages.SetWhereClause("BKG_RES_ID = 8");
  const std::string eight = Page(pages, 0, 100);
  EXPECT_EQ(Member(eight, "refreshed"), "true");
  EXPECT_EQ(Ids(eight), Expected("SELECT BKG_ID FROM BKG WHERE BKG_RES_ID = 8 ORDER BY BKG_ID;"));
  pages.SetDirty(true);
  EXPECT_EQ(Member(Page(pages, 0, 1), "refreshed"), "true");
}

TEST_P(KovPaginationTest, JsmithPagesThroughHisOwnBookingsOnly) {
  As("jsmith", kUserPassword);
  TKovPagination pages("Pagination_BKG", "BKG", {});
  const std::string all = Page(pages, 0, 1000);
  EXPECT_EQ(Ids(all), Expected("SELECT BKG_ID FROM BKG WHERE BKG_RES_ID = 2 ORDER BY BKG_ID;"));
  EXPECT_EQ(Member(all, "count"), server_->Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_RES_ID = 2;"));
}

TEST_P(KovPaginationTest, ASortFieldTheTableDoesNotHaveIsRefused) {
  As("Administrator", kAdminPassword);
  for (const char* name : {"NO_SUCH_FIELD", "BKG_START; DELETE FROM BKG", "(SELECT 1)"}) {
    SCOPED_TRACE(name);
    TKovPagination pages("Pagination_BKG", "BKG", {});
    pages.SetSortFieldsList(Sort({{name, "", core::q3oAsc}}));
    try {
      Page(pages, 0, 10);
      ADD_FAILURE() << "the sort field was taken";
    } catch (const dispatch::ERestFieldError& e) {
      EXPECT_EQ(e.Message(), std::string("The table BKG has no field \"") + name + "\"");
    }
  }
}

// A field the user may not read sorts no list of his: its order would
// tell him how the hidden values compare. Administrator, who reads it, is
// given the resources in its order.
TEST_P(KovPaginationTest, AFieldTheUserMayNotReadSortsNothing) {
  const TSortFieldList byEmail = Sort({{"RES_EMAIL", "", core::q3oAsc}});
  As("jsmith", kUserPassword);
  TKovPagination hidden("Pagination_RES", "RES", {});
  hidden.SetSortFieldsList(byEmail);
  try {
    Page(hidden, 0, 100);
    ADD_FAILURE() << "jsmith's resources sorted by RES_EMAIL";
  } catch (const dispatch::ERestFieldError& e) {
    EXPECT_EQ(e.Message(), "The table RES has no field \"RES_EMAIL\"");
  }
  As("Administrator", kAdminPassword);
  TKovPagination shown("Pagination_RES", "RES", {});
  shown.SetSortFieldsList(byEmail);
  static const std::regex id("\"RES_ID\":([0-9]+)");
  const std::string page = Page(shown, 0, 100);
  std::vector<std::string> ids;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), id); it != std::sregex_iterator();
       ++it)
    ids.push_back((*it)[1]);
  EXPECT_EQ(ids, Expected("SELECT RES_ID FROM RES WHERE RES_ID <> 0 ORDER BY RES_EMAIL, RES_ID;"));
}

// A page's positions may be any integers: the part of the list between
// them (its length at most the list's) comes back, nothing outside it.
TEST_P(KovPaginationTest, PagePositionsAnywhereInThirtyTwoBits) {
  As("Administrator", kAdminPassword);
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const std::vector<std::string> all =
      Expected("SELECT BKG_ID FROM BKG WHERE BKG_ID <> 0 ORDER BY BKG_ID;");
  const int32_t n = static_cast<int32_t>(all.size());
  ASSERT_GT(n, 10);
  struct Case {
    int32_t start, end;
    int32_t from, to;  // the positions expected
  };
  for (const Case& c : {Case{-5, 5, 0, 5}, Case{-10, kMax, 0, n - 10}, Case{kMin, kMax, 0, 0},
                        Case{kMax, kMin, 0, 0}, Case{kMax - 1, kMax, 0, 0},
                        Case{kMin, kMin + 3, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    TKovPagination pages("Pagination_BKG", "BKG", {});
    pages.SetSortFieldsList(Sort({{"BKG_ID", "", core::q3oAsc}}));
    const std::string page = Page(pages, c.start, c.end);
    EXPECT_EQ(Ids(page), std::vector<std::string>(all.begin() + c.from, all.begin() + c.to));
    EXPECT_EQ(Member(page, "count"), std::to_string(n));
  }
  // Unsorted, a list read anew restarts at 0 for the page's length, however
  // long: the whole list.
  TKovPagination fresh("Pagination_BKG", "BKG", {});
  EXPECT_EQ(Ids(Page(fresh, kMin, kMax)), all);
}

INSTANTIATE_TEST_SUITE_P(Transports, KovPaginationTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace kov_pagination_test
}  // namespace kov::appserver::datapath_test
