// The "/rest/" responder in process: which entry point and base path a
// request path reaches, the allowed paths and their refusal, 404 for paths
// that name nothing, and the factory map built from a folder of definition
// files (invalid files skipped, duplicates and bad definitions refused).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/rest/rest_entity_controller.h"
#include "dispatch/rest/rest_responder.h"
#include "support/request_fixture.h"

namespace kov::dispatch::rest_responder_test {

using request_fixture::TRequestFixture;
using TMethod = request_fixture::TRequestFixture::TMethod;
namespace fs = std::filesystem;

// Each instance owns one new directory under the system's temp path and deletes it with its
// contents at scope end. The process id and the object's address go into the name, so that test
// processes running at once, and two folders alive in one process, do not share files.
struct TFolder {
  fs::path path;
  TFolder() {
    path = fs::temp_directory_path() / ("kov-rest-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(path);
  }
  ~TFolder() {
    // The overload that takes an error code is needed here: a failed removal must not throw out of
    // the destructor, which would end the whole test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  void Write(const std::string& name, const std::string& text) {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before a responder reads the folder.
    std::ofstream(path / name) << text;
  }
};

// Writes "<factory> <base path> <verb>" as the reply.
class TEchoController : public TKovRestFulController {
 public:
  explicit TEchoController(std::string what) : fWhat(std::move(what)) {}
  void Index() override { FResponse->WriteString(fWhat + " index"); }
  void Insert() override { FResponse->WriteString(fWhat + " insert"); }
  void Delete() override { FResponse->WriteString(fWhat + " delete"); }
  void Update() override { FResponse->WriteString(fWhat + " update"); }

 private:
  std::string fWhat;
};

// Puts its own name and the base path it was given into the controller's reply, so one string
// shows both which factory the responder chose and what path it handed over. With the second
// argument true it makes no controller, as a factory does that declines a path.
class TEchoFactory : public IRestfulControllerFactory {
 public:
  explicit TEchoFactory(std::string name, bool none = false)
      : fName(std::move(name)), fNone(none) {}
  std::unique_ptr<TKovRestFulController> CreateController(const std::string& ABasePath) override {
    if (fNone) return nullptr;
    return std::make_unique<TEchoController>(fName + " " + ABasePath);
  }

 private:
  std::string fName;
  bool fNone;
};

// Builds the list of allowed paths. The operations are named after the controller's methods
// (index, insert, delete, update), not after HTTP verbs: a path with only "index" answers GET and
// refuses POST.
std::unique_ptr<server::TRestPath> Paths(
    std::vector<std::pair<std::string, std::vector<std::string>>> paths) {
  auto out = std::make_unique<server::TRestPath>();
  for (auto& [path, operations] : paths) out->Add(path, operations);
  return out;
}

// A refusal is sent with code 200, so the status cannot tell it from a normal reply; the tests
// look for this piece of the JSON body instead.
const char* const kRefused = "\"title\":\"Operation not permitted\"";

// The folder stays empty, so the factories added by hand below are the ones the requests can
// reach. "bkg" is allowed but has no factory of its own, which is what sends "/rest/bkg/5/2" to
// the entity factory with "bkg/5/2" as base path.
TEST(RestResponder, EachPathReachesItsEntryPoint) {
  TFolder folder;
  TKovRestResponder responder(Paths({{"orders", {"index"}},
                                     {"bkg", {"index", "update", "insert", "delete"}},
                                     {"kovgenericentrypoint", {"index"}},
                                     {"nothing", {"index"}}}),
                              folder.path.string(), false);
  // Registered with a capital and requested as "/rest/orders" and "/REST/Orders": names are found
  // without regard to case. The factory receives "/rest/tableorders" as its base path either way.
  responder.Controllers().AddFactoryController("Orders", std::make_shared<TEchoFactory>("orders"));
  responder.Controllers().AddFactoryController(kGenericEntryPoint,
                                               std::make_shared<TEchoFactory>("table"));
  responder.Controllers().AddFactoryController(kGenericEntityEntryPoint,
                                               std::make_shared<TEchoFactory>("entity"));
  // For a path below "/rest/table/" the permission is that of the next segment:
  // "/rest/table/bkg/5" passes through the entry "bkg", while "/rest/table" alone is refused
  // although a table factory exists. The generic entry point's own name is refused too, even
  // though the list above allows it.
  const struct {
    const char* method;
    const char* path;
    const char* verb;  // "kov_http_method", or null
    // True means the responder has dealt with the request, refusals included; the false rows are
    // those where the path names no entry point.
    bool result;
    int code;
    const char* body;  // the reply, or a part of it for refusals
  } cases[] = {
      {"GET", "/rest/orders", nullptr, true, 200, "orders /rest/tableorders index"},
      {"GET", "/REST/Orders?x=1", nullptr, true, 200, "orders /rest/tableorders index"},
      {"POST", "/rest/orders", nullptr, true, 200, kRefused},
      {"POST", "/rest/orders", "get", true, 200, "orders /rest/tableorders index"},
      {"POST", "/rest/orders", "PUT", true, 200, kRefused},
      {"GET", "/rest/table/bkg/5", nullptr, true, 200, "table /rest/table index"},
      {"PUT", "/rest/table/bkg/5", nullptr, true, 200, "table /rest/table update"},
      {"POST", "/rest/bkg/5/2", "delete", true, 200, "entity bkg/5/2 delete"},
      {"GET", "/rest/bkg", nullptr, true, 200, "entity bkg index"},
      {"GET", "/rest/table", nullptr, true, 200, kRefused},
      {"GET", "/rest/kovGenericEntryPoint", nullptr, true, 200, kRefused},
      {"GET", "/rest/table/kovgenericentrypoint/1", nullptr, true, 200, kRefused},
      {"GET", "/rest/unknown/1", nullptr, true, 200, kRefused},
      {"HEAD", "/rest/bkg/1", nullptr, true, 200, kRefused},
      {"POST", "/rest/bkg/1", "patch", true, 200, kRefused},
      // Nothing after "/rest/": no entry point.
      {"GET", "/rest/", nullptr, false, 404, ""},
      {"GET", "/rest", nullptr, false, 404, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.verb) headers.push_back({"kov_http_method", c.verb});
    // The method is a C string, so it is turned into a std::string first; comparing two pointers
    // would compare addresses, not text.
    const std::string form = c.method == std::string("GET") ? "" : "a=1";
    TRequestFixture r(TMethod{c.method}, c.path, form, headers);
    EXPECT_EQ(responder.RestResponderRequest(nullptr, *r.request, *r.response), c.result) << c.path;
    EXPECT_EQ(r.reply.Code(), c.code) << c.method << " " << c.path;
    // A refusal is matched by a part of its body, other replies in full, so the rows with an empty
    // text also prove that a 404 carries no body.
    if (std::string(c.body) == kRefused)
      EXPECT_NE(r.reply.Body().find(kRefused), std::string::npos)
          << c.path << ": " << r.reply.Body();
    else
      EXPECT_EQ(r.reply.Body(), c.body) << c.method << " " << c.path;
  }
}

// Two ways to a 404 that differ in the return value: with no factory for the path the responder
// returns false, while a factory that returns null makes it answer itself and return true. A
// caller that goes by the result sees the second as handled.
TEST(RestResponder, WithoutAControllerTheAnswerIs404) {
  TFolder folder;
  TKovRestResponder responder(Paths({{"bkg", {"index"}}}), folder.path.string(), false);
  // No generic table entry point: the table path has no controller.
  TRequestFixture table(TMethod{"GET"}, "/rest/table/bkg/5");
  EXPECT_FALSE(responder.RestResponderRequest(nullptr, *table.request, *table.response));
  EXPECT_EQ(table.reply.Code(), 404);
  // An entity factory that makes nothing: 404, answered here.
  responder.Controllers().AddFactoryController(kGenericEntityEntryPoint,
                                               std::make_shared<TEchoFactory>("entity", true));
  TRequestFixture entity(TMethod{"GET"}, "/rest/bkg/x");
  EXPECT_TRUE(responder.RestResponderRequest(nullptr, *entity.request, *entity.response));
  EXPECT_EQ(entity.reply.Code(), 404);
  EXPECT_EQ(entity.reply.Body(), "");
}

// The entity factory makes no controller for an id or a depth that is not an
// integer, so the responder answers 404 rather than an error.
TEST(RestResponder, TheEntityFactoryNeedsIntegerIdAndDepth) {
  // Asked directly, without a responder, so that the null result is seen here before it would
  // become a 404. The definition "{}" leaves every member at its default.
  TKovRestEntityControllerFactory factory("{}", false);
  // An id or depth left out of the path is read back as -1, so "booking/5" gives 5 and -1. A
  // negative id is accepted as it stands, but 99999999999 is refused because it does not fit an
  // int. In the rows that make nothing, the last three members are not compared.
  const struct {
    const char* path;
    bool made;
    const char* entity;
    int id, depth;
  } cases[] = {
      {"booking", true, "BOOKING", -1, -1},
      {"booking/5", true, "BOOKING", 5, -1},
      {"booking/1/2", true, "BOOKING", 1, 2},
      {"booking/-3", true, "BOOKING", -3, -1},
      {"booking/x", false, "", 0, 0},
      {"booking/5/x", false, "", 0, 0},
      {"booking/5/1.5", false, "", 0, 0},
      {"booking/99999999999", false, "", 0, 0},
      {"", false, "", 0, 0},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TKovRestFulController> made = factory.CreateController(c.path);
    EXPECT_EQ(made != nullptr, c.made) << c.path;
    // Also keeps a row that wrongly got no controller, already reported above, from going on to
    // use a null pointer.
    if (!made) continue;
    auto* controller = dynamic_cast<TKovRestEntityController*>(made.get());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->Engine().executor->EntityName(), c.entity) << c.path;
    EXPECT_EQ(controller->Engine().executor->Id(), c.id) << c.path;
    EXPECT_EQ(controller->Engine().executor->Depth(), c.depth) << c.path;
  }
}

TEST(RestQueryControllersMap, InvalidFilesAreSkippedAndTheirPathsRemoved) {
  TFolder folder;
  folder.Write("orders.json", R"({"SQL": {"select": {"table": "BKG", "all": true}}})");
  folder.Write("reports.json", "{not json");
  folder.Write("Summary.json", "[1,");
  folder.Write("kovGenericEntityEntryPoint.json", "{}");
  folder.Write("notes.txt", "{}");
  auto paths = Paths({{"orders", {"index"}}, {"reports", {"index"}}, {"summary", {"index"}}});
  // Taken before the move below: moving the pointer hands over ownership but leaves the object
  // where it is, so the reference stays good as long as the responder keeps the list.
  server::TRestPath& kept = *paths;
  TKovRestResponder responder(std::move(paths), folder.path.string(), false);
  EXPECT_TRUE(kept.HasPath("orders"));
  EXPECT_FALSE(kept.HasPath("reports"));
  // Only the exact name removes a path: configured names are lower case.
  EXPECT_TRUE(kept.HasPath("summary"));
  // Found by "ORDERS" though the file is "orders.json": the extension is dropped and case does not
  // matter, unlike the removal of paths above.
  EXPECT_NE(responder.Controllers().GetFactoryController("ORDERS"), nullptr);
  EXPECT_EQ(responder.Controllers().GetFactoryController("reports"), nullptr);
  EXPECT_EQ(responder.Controllers().GetFactoryController("notes"), nullptr);
  // The two definitions give factories of different classes, so the casts check the kind as well
  // as the presence.
  EXPECT_NE(dynamic_cast<TKovRestEntityControllerFactory*>(
                responder.Controllers().GetFactoryController("kovgenericentityentrypoint").get()),
            nullptr);
  EXPECT_NE(dynamic_cast<TKovRestSQLControllerFactory*>(
                responder.Controllers().GetFactoryController("orders").get()),
            nullptr);
  // The invalid file's path is gone: its requests are refused.
  TRequestFixture r(TMethod{"GET"}, "/rest/reports");
  EXPECT_TRUE(responder.RestResponderRequest(nullptr, *r.request, *r.response));
  EXPECT_NE(r.reply.Body().find(kRefused), std::string::npos) << r.reply.Body();
}

// Text that is not JSON is merely skipped, as the test before shows; here the files are valid JSON
// but cannot be accepted. In the first case both file names come to the same entry point, in the
// second one operation is named twice.
TEST(RestQueryControllersMap, ADefinitionThatCannotBeLoadedStopsTheBuild) {
  const struct {
    // Up to two pairs of file name and text; a null name marks an unused pair.
    const char* files[2][2];
  } cases[] = {
      {{{"a.json", "{}"}, {"a.json.json", "{}"}}},
      {{{"a.json", R"({"exceptionsHandling": [{"operation": "post"}, {"operation": "post"}]})"},
        {nullptr, nullptr}}},
  };
  for (const auto& c : cases) {
    // A new folder for each case, since both write "a.json" and a file left from the first would
    // change what the second proves.
    TFolder folder;
    for (const auto& file : c.files)
      if (file[0]) folder.Write(file[0], file[1]);
    // The folder is read in the constructor, so a refused definition leaves no responder at all.
    EXPECT_THROW(TKovRestResponder(Paths({}), folder.path.string(), false), Exception)
        << c.files[0][0];
  }
}

}  // namespace kov::dispatch::rest_responder_test
