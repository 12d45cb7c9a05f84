// The cookie header, Set-Cookie lines, multipart bodies and static-file
// paths: the places where a client's bytes enter the listener.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/http/cookie_header.h"
#include "platform/http/multipart.h"
#include "platform/http/static_files.h"
#include "platform/web_broker_exception.h"
#include "support/temp_folder.h"

namespace kov::platform {
namespace {

using test_support::TempFolder;

TEST(CookieHeader, SplitsTrimsAndUnquotes) {
  // A pair is split at its first equals sign, so c=3=4 has the value 3=4. A name without one gets
  // an empty value, while an empty name or an empty piece between semicolons gives no pair.
  const struct {
    const char* header;
    HttpCookiePairs expected;
  } cases[] = {
      {"a=1; b=2", {{"a", "1"}, {"b", "2"}}},
      {"  a = 1 ;;b=\"x y\"", {{"a", "1"}, {"b", "x y"}}},
      {"flag; c=3=4", {{"flag", ""}, {"c", "3=4"}}},
      {"=nameless; d=", {{"d", ""}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCookieHeader(c.header), c.expected) << c.header;
}

TEST(CookieHeader, KeepsAtMostTheLimit) {
  std::string header;
  // The surplus 300 pairs are dropped without an exception.
  for (int i = 0; i < 500; ++i) header += "c" + std::to_string(i) + "=v;";
  EXPECT_EQ(ParseCookieHeader(header).size(), 200u);
}

TEST(SetCookie, WritesAttributesAndRefusesLineBreakingValues) {
  // The empty fourth field writes no attribute, and the time 0 comes out as the first second of
  // 1970.
  HttpSetCookie cookie{"IW_CustomTrackID_7002", "ABC", "/", "", 0, true, true, "Lax"};
  EXPECT_EQ(FormatSetCookie(cookie),
            "IW_CustomTrackID_7002=ABC; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Secure; "
            "HttpOnly; SameSite=Lax");
  // Written as it is, a line break would start a header of its own and a semicolon a new
  // attribute, so such a value throws instead of being escaped; a comma is refused as well.
  for (const char* value : {"a\r\nSet-Cookie: x=1", "a;b", "a,b"}) {
    cookie.value = value;
    EXPECT_THROW(FormatSetCookie(cookie), EWebBrokerException) << value;
  }
  // The value is made valid again first, so that the throw below can only come from the space in
  // the name.
  cookie.value = "ok";
  cookie.name = "bad name";
  EXPECT_THROW(FormatSetCookie(cookie), EWebBrokerException);
}

TEST(Multipart, ReadsUtf8FieldsAndFiles) {
  // The Windows path reaches the parser with doubled backslashes, as escaped in a quoted string.
  // The PDF content holds a line break of its own, to show that only the one before the next
  // boundary is taken off.
  const std::string body =
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"greeting\"\r\n\r\n"
      "Grüße, 日本\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"doc\"; filename=\"C:\\\\Users\\\\me\\\\report.pdf\"\r\n"
      "Content-Type: application/pdf\r\n\r\n"
      "%PDF\r\n-1\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"up\"; filename=\"../../etc/passwd\"\r\n\r\n"
      "x\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"empty\"; filename=\"\"\r\n\r\n"
      "\r\n"
      "--XyZ--\r\n";
  ASSERT_EQ(MultipartBoundary("multipart/form-data; boundary=\"XyZ\""), "XyZ");
  const MultipartForm form = ParseMultipartFormData("XyZ", body);
  ASSERT_EQ(form.fields.size(), 1u);
  EXPECT_EQ(form.fields[0].first, "greeting");
  EXPECT_EQ(form.fields[0].second, "Grüße, 日本");
  ASSERT_EQ(form.files.size(), 2u);  // the empty file input is no upload
  EXPECT_EQ(form.files[0].field_name, "doc");
  // Client paths are cut to their last component, with backslashes as with slashes: report.pdf
  // here and passwd from ../../etc/passwd below.
  EXPECT_EQ(form.files[0].file_name, "report.pdf");
  EXPECT_EQ(form.files[0].content_type, "application/pdf");
  EXPECT_EQ(form.files[0].content, "%PDF\r\n-1");
  EXPECT_EQ(form.files[1].file_name, "passwd");
}

TEST(Multipart, RefusesMalformedBodies) {
  const std::string part = "Content-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n";
  // In order: no delimiter, a part that is never closed, a disposition other than form-data, a
  // header line without a colon, and text straight after the boundary.
  const char* bodies[] = {
      "no boundary at all",
      "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nunterminated",
      "--B\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nv\r\n--B--",
      "--B\r\nno colon here\r\n\r\nv\r\n--B--",
      "--Bjunk",
  };
  for (const char* body : bodies)
    EXPECT_THROW(ParseMultipartFormData("B", body), EWebBrokerException) << body;
  std::string many;
  for (int i = 0; i < 5; ++i) many += "--B\r\n" + part;
  many += "--B--";
  EXPECT_EQ(ParseMultipartFormData("B", many).fields.size(), 5u);
  // The same five parts that pass under the default limits exceed a limit of four.
  EXPECT_THROW(ParseMultipartFormData("B", many, MultipartLimits{4, 8192}), EWebBrokerException);
  EXPECT_EQ(MultipartBoundary("application/x-www-form-urlencoded"), "");
}

TEST(StaticFiles, ServesOnlyRegularFilesUnderTheRoot) {
  TempFolder folder("static");
  std::filesystem::create_directories(folder / "root/css");
  TempFolder::Write(folder / "root/css/site.css", "body{}");
  TempFolder::Write(folder / "secret.txt", "secret");
  ASSERT_EQ(::symlink((folder / "secret.txt").c_str(), (folder / "root/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink((folder / "root/css/site.css").c_str(), (folder / "root/inner.css").c_str()),
            0);
  // Links to folders, one leading out and one staying inside.
  ASSERT_EQ(::symlink(folder.path().c_str(), (folder / "root/out").c_str()), 0);
  ASSERT_EQ(::symlink((folder / "root/css").c_str(), (folder / "root/style").c_str()), 0);
  const std::string root = folder / "root";
  const auto site = ResolveStaticFile(root, "css/site.css");
  ASSERT_TRUE(site);
  // Resolving gives the canonical path, so the expected one is made canonical too; the temporary
  // folder may itself lie behind a link.
  EXPECT_EQ(*site, std::filesystem::canonical(folder / "root/css/site.css").string());
  // %73 is the letter s: the path is percent-decoded before the file is looked up.
  EXPECT_TRUE(ResolveStaticFile(root, "css/%73ite.css"));
  EXPECT_TRUE(ResolveStaticFile(root, "inner.css"));  // a link that stays inside
  EXPECT_EQ(ResolveStaticFile(root, "style/site.css"), site);
  // Out and back in: the file itself lies under the root.
  EXPECT_EQ(ResolveStaticFile(root, "out/root/css/site.css"), site);
  // These cover climbing out in plain, percent-encoded and backslash form, links that end outside
  // the root, a folder instead of a file, a NUL, a broken escape, an empty path and a leading dot
  // segment.
  for (const char* path : {"out/secret.txt", "css/site.css/x",
                           "../secret.txt", "css/../../secret.txt", "%2e%2e/secret.txt",
                           "css/..%2f..%2fsecret.txt", "..\\secret.txt", "link.txt", "css",
                           "missing.css", "css/site.css%00.png", "css/%zz", "", "./css/site.css",
                           // A file's name with a slash after it, also through a link.
                           "css/site.css/", "css/site.css%2f", "inner.css/", "style/site.css/"})
    EXPECT_FALSE(ResolveStaticFile(root, path)) << path;
}

TEST(StaticFiles, ContentTypes) {
  // The extension is matched whatever its case.
  EXPECT_EQ(ContentTypeForFile("/a/b/page.HTML"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeForFile("x.png"), "image/png");
  // The only dot belongs to the folder's name, so the file has no extension and gets the general
  // binary type.
  EXPECT_EQ(ContentTypeForFile("dir.v2/noext"), "application/octet-stream");
}

}  // namespace
}  // namespace kov::platform
