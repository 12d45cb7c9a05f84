// Request identity and the upload whitelist, the response cleansers, the
// temporary files of a session, the file cache and the per-request upload
// store.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>

#include "server/sessions/iw_application.h"
#include "server/web/cleansers.h"
#include "server/web/file_cache.h"
#include "server/web/request_identity.h"
#include "server/web/temp_files.h"
#include "server/web/web_server.h"
#include "support/temp_folder.h"

namespace kov::server {
namespace {

using test_support::TempFolder;

TEST(RequestIdentity, GuidsAre32UpperHexDigitsAndNewPerRequest) {
  // Whatever the test puts on the thread goes with the scope.
  const TRequestIdentityScope clean(platform::GuidBytes{}, "");
  newRequestGUID("/a");
  const std::string first = RequestGUIDASString();
  EXPECT_EQ(RequestText(), "/a");
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  newRequestGUID("/b");
  EXPECT_NE(RequestGUIDASString(), first);
  // Per thread: another thread's request does not change this one's.
  const std::string mine = RequestGUIDASString();
  std::async(std::launch::async, [] { newRequestGUID("/other"); }).get();
  EXPECT_EQ(RequestGUIDASString(), mine);
  EXPECT_EQ(RequestText(), "/b");
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) ids.insert(NewSessionID());
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_EQ(ids.begin()->size(), 64u);
}

TEST(RequestIdentity, UploadWhitelist) {
  for (const char* ok : {"report.PDF", "a.txt", "b.docx", "c.xlsx", "d.png", "e.pptx", "x.y.gif"})
    EXPECT_TRUE(AllowedFile(ok)) << ok;
  for (const char* refused : {"archive.zip", "notes", "image.jpeg", "a.", ".txt|.exe", "a.pdf.exe",
                              "a.tx", "a.TXT|"})
    EXPECT_FALSE(AllowedFile(refused)) << refused;
}

TEST(RequestIdentity, TheHardeningFilesUploadListReplacesTheDefault) {
  const std::string saved = GetAllowedFileTypes();
  SetAllowedFileTypes("|.csv|");
  EXPECT_TRUE(AllowedFile("DATA.CSV"));
  EXPECT_FALSE(AllowedFile("a.txt"));
  SetAllowedFileTypes("|.CSV|");  // an upper-case entry never matches
  EXPECT_FALSE(AllowedFile("data.csv"));
  SetAllowedFileTypes(saved);
  EXPECT_TRUE(AllowedFile("a.txt"));
}

class Cleansers : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetCleanserSettings(TCleanserSettings{}); }
  void TearDown() override { SetCleanserSettings(previous_); }
  TCleanserSettings previous_;
};

TEST_F(Cleansers, SilentModeCleansesOnlyHtml) {
  EXPECT_TRUE(CleansersOn(""));
  EXPECT_TRUE(CleansersOn("TEXT/HTML; charset=UTF-8"));
  EXPECT_FALSE(CleansersOn(kJsonContentType));
  SetCleanserSettings(TCleanserSettings{false, false});
  EXPECT_TRUE(CleansersOn(kJsonContentType));
  EXPECT_TRUE(CleansersOn("image/png"));
}

TEST_F(Cleansers, JsonAndXmlChecks) {
  // Whatever the test puts on the thread goes with the scope.
  const TRequestIdentityScope clean(platform::GuidBytes{}, "");
  EXPECT_EQ(CleanseReplyBody(kJsonContentType, "{\"a\":1}"), "{\"a\":1}");
  EXPECT_EQ(CleanseReplyBody(kJsonContentType, "[]"), "[]");
  EXPECT_THROW(CleanseReplyBody(kJsonContentType, "42"), EStreamCleanserException);
  EXPECT_THROW(CleanseReplyBody(kJsonContentType, "{bad"), EStreamCleanserException);
  EXPECT_EQ(CleanseReplyBody("application/json", "{bad"), "{bad");  // no charset: no match
  newRequestGUID("/x.xml");
  try {
    CleanseReplyBody(kXmlContentType, "<a>");
    FAIL();
  } catch (const EStreamCleanserException& e) {
    EXPECT_EQ(e.Message(), "Trying to send non valid XML/x.xml <a>");
  }
  try {
    CleanseReplyBody(kXmlContentType, "<a/>");
    FAIL();
  } catch (const EStreamCleanserException& e) {
    EXPECT_EQ(e.Message(), "xml not built with builder: /x.xml");
  }
}

TEST_F(Cleansers, HtmlKeepsOnlyTheServersScripts) {
  const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
  const std::string page = "<html><head><script>var a=1;</script><" + guid +
                           "script type=\"text/javascript\">x('<script>');</" + guid +
                           "script><NOMORESCRIPT></head><body><p>hi</p>"
                           "<script src=\"evil.js\">steal()</script></body></html>";
  const std::string silent = CleanseHtml(page, guid, true);
  EXPECT_EQ(silent,
            "<html><head><script>var a=1;</script><SCRIPT type=\"text/javascript\">x('< "
            "SCRIPT>');</SCRIPT></head><body><p>hi</p><script src=\"evil.js\">steal()</script>"
            "</body></html>");
  const std::string strict = CleanseHtml(page, guid, false);
  EXPECT_EQ(strict,
            "<html><head><script>var a=1;</script><SCRIPT type=\"text/javascript\">x('< "
            "SCRIPT>');</SCRIPT></head><body><p>hi</p>steal()</script></body></html>");
  // Another request's GUID is no licence.
  EXPECT_EQ(CleanseHtml("<NOMORESCRIPT><" + guid + "script>a</" + guid + "script>",
                        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", false),
            "<" + guid + "script>a</" + guid + "script>");
  EXPECT_THROW(CleanseHtml("<p><script>never closed", guid, true), EStreamCleanserException);
  EXPECT_THROW(CleanseHtml("<script =x>", guid, true), EStreamCleanserException);
  EXPECT_EQ(CleanseHtml("<p>1 < 2</p>", guid, false), "<p>1 < 2</p>");
}

TEST(TempFiles, NameUrlAndReplacementInTheSessionsFolder) {
  TempFolder folder("tempfiles");
  auto session = std::make_shared<TIWApplication>("S1", 30, folder / "user/S1");
  TKvpTempFileCreator creator;
  {
    TCurrentWebSessionScope current(session.get());
    std::unique_ptr<TKovTempFile> file = creator.CreateTempFile("report.PDF");
    const std::string name = std::filesystem::path(file->GetFileName()).filename().string();
    EXPECT_EQ(name.rfind("KVP", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".PDF");
    EXPECT_EQ(std::filesystem::path(file->GetFileName()).parent_path(), folder.path() / "user/S1");
    EXPECT_EQ(file->GetFileUrl(), "$/Cache/user/S1/" + name);
    file->SaveFile("first, longer content");
    file->SaveFile("second");
    EXPECT_EQ(TempFolder::Read(file->GetFileName()), "second");
    std::unique_ptr<TKovTempFile> plain = creator.CreateTempFile("../../etc/noext");
    EXPECT_EQ(std::filesystem::path(plain->GetFileName()).extension(), "");
    EXPECT_EQ(std::filesystem::path(plain->GetFileName()).parent_path(), folder.path() / "user/S1");
  }
  EXPECT_EQ(SafeExtension("a.p/h..p\"x"), ".px");
  session.reset();  // the session's end removes its files
  EXPECT_FALSE(std::filesystem::exists(folder / "user/S1"));
}

TEST(TempFiles, EachFileIsReservedUnderItsOwnNameAndNothingElseIsLeft) {
  // The file is made, empty, under its final name when it is handed out
  // (so no other creator can take that name), and no placeholder is left.
  TempFolder folder("tempreserve");
  auto session = std::make_shared<TIWApplication>("S3", 30, folder / "user/S3");
  TCurrentWebSessionScope current(session.get());
  std::set<std::string> handedOut;
  for (const char* shown : {"report.PDF", "../../etc/noext", "notes.tmp", "x.tMp"}) {
    std::unique_ptr<TKovTempFile> file = TKvpTempFileCreator().CreateTempFile(shown);
    const std::filesystem::path path = file->GetFileName();
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << shown;
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << shown;
    EXPECT_EQ(path.extension().string(), SafeExtension(shown)) << shown;
    handedOut.insert(path.filename().string());
  }
  std::set<std::string> present;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "user/S3"))
    present.insert(entry.path().filename().string());
  EXPECT_EQ(present, handedOut);
}

// Outside a browser session no URL would serve the file and nothing would
// ever remove it: none is made.
TEST(TempFiles, OutsideASessionNoFileIsMade) {
  TempFolder folder("tempnosession");
  const std::string previous = ProcessCacheFolder();
  SetProcessCacheFolder(folder.str());
  EXPECT_THROW(TKvpTempFileCreator().CreateTempFile("cv.pdf"), Exception);
  SetProcessCacheFolder(previous);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(TempFiles, UnwritableFolderFails) {
  TIWApplication session("S2", 30, "/proc/kov-no-such-folder/S2");
  TCurrentWebSessionScope current(&session);
  try {
    TKvpTempFileCreator().CreateTempFile("a.txt");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "An error occurred while attempting to write to the Cache Directory, please check "
              "the directory's permissions.");
  }
}

TEST(FileCache, FirstFolderWinsCachedLastFolderUncached) {
  TempFolder folder("filecache");
  std::filesystem::create_directories(folder / "one");
  std::filesystem::create_directories(folder / "two");
  TempFolder::Write(folder / "one/a.json", "one\n");
  TempFolder::Write(folder / "two/A.json", "two\n");
  TempFolder::Write(folder / "two/b.txt", "text\n");
  TKovFileCache cache({folder / "one", folder / "two", folder / "missing"});
  cache.SetExtensions(".json");
  cache.LoadFileContents();
  cache.LoadFileContents();
  EXPECT_EQ(cache.GetCount(), 1);
  EXPECT_EQ(cache.GetFileContentByName("a.json"), "one\r\n");
  EXPECT_EQ(cache.GetFileContentByName("A.JSON"), "one\r\n");
  EXPECT_EQ(cache.GetFileContentByName("b.txt"), "");
  cache.SetDisableCache(true);
  cache.LoadFileContents();
  EXPECT_EQ(cache.GetCount(), 0);
  EXPECT_EQ(cache.GetFileContentByName("A.json"), "two\r\n");
  EXPECT_EQ(cache.GetFileContentByName("../one/a.json"), "");
}

TEST(FileStorage, KeysArePerRequestAndReplaceable) {
  // Whatever the test puts on the thread goes with the scope.
  const TRequestIdentityScope clean(platform::GuidBytes{}, "");
  TKovFileStorage& store = TKovFileStorage::GetInstance();
  const size_t before = store.Count();
  newRequestGUID("/one");
  store.AddFileStream("doc", "a.pdf", std::make_shared<const std::string>("A"));
  store.AddFileStream("doc", "b.pdf", std::make_shared<const std::string>("B"));
  RFileRecord record;
  ASSERT_TRUE(store.GetFileStream("doc", record));
  EXPECT_EQ(record.FileName, "b.pdf");
  EXPECT_EQ(*record.Stream, "B");
  // Another request under the same field name sees nothing of this one's.
  const bool seen = std::async(std::launch::async, [&] {
                      newRequestGUID("/two");
                      RFileRecord other;
                      return store.GetFileStream("doc", other);
                    }).get();
  EXPECT_FALSE(seen);
  store.RemoveFileStream("doc");
  store.RemoveFileStream("doc");
  EXPECT_FALSE(store.GetFileStream("doc", record));
  EXPECT_EQ(record.FileName, "");
  EXPECT_EQ(store.Count(), before);
}

// Only the start of a path exempts it from the session look-up; a name
// deeper in it, a doubled slash or an encoded "$" does not.
TEST(PathNeedsSession, ExemptsOnlyTheStartTheRootAndStaticPrefixes) {
  const struct {
    const char* path;
    bool needs;
  } cases[] = {
      {"/$/start", false},      {"/", false},           {"/$", false},
      {"/Files/a.css", false},  {"/files/A.CSS", false}, {"/FilesNC/x/y.js", false},
      {"/$/js/app.js", false},  {"/Files/../x", false},  // the static resolver refuses ".."
      {"/x/$/start", true},     {"/$/start/x", true},   {"/$/startx", true},
      {"//rest/", true},        {"/rest/Files/a", true}, {"/x/Files/a.css", true},
      {"//Files/a.css", true},  {"/%24/start", true},    {"/Files", true},
      {"/api/$/js/x", true},    {"", true},
      // What the cache pages' "../../Files/" links resolve to.
      {"/$/Cache/Files/static/css/a.css", false}, {"/$/Cache/user/ID/a.html", true},
  };
  for (const auto& c : cases) EXPECT_EQ(PathNeedsSession(c.path), c.needs) << c.path;
}

}  // namespace
}  // namespace kov::server
