/*
 * Checks how an uploaded file travels from a post-back to its control, and how a page with an
 * upload is rendered. DecodePostBack takes text fields and files as separate arguments; only the
 * latter can set the control's file. The last test turns to RenderPage and the order in which it
 * calls the form's hooks and the caller's.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_oracle.h"
#include "web/controls/file_upload.h"
#include "web/controls/text_controls.h"
#include "web/frame.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "web/page_render.h"
#include "web/post_back.h"
#include "web/web_errors.h"

namespace kov::web::file_upload_test {

// Form > Edit "note", FileUpload "doc" (bounded to 10 bytes), Edit "other".
class FileUploadTest : public ::testing::Test {
 protected:
  FileUploadTest() {
    note_ = &form_.Make<Edit>();
    note_->SetName("note");
    note_->SetText("before");
    upload_ = &form_.Make<FileUpload>();
    upload_->SetName("doc");
    // The bound is inclusive: the tests see 10 bytes accepted and 11 refused.
    upload_->SetMaxBytes(10);
    other_ = &form_.Make<Edit>();
    other_->SetName("other");
  }

  Form form_;
  Edit* note_ = nullptr;
  FileUpload* upload_ = nullptr;
  Edit* other_ = nullptr;
};

TEST_F(FileUploadTest, TheStoredFileReachesItsControl) {
  // Posted keys are the controls' HTML names, in capitals, so "doc" is addressed as DOC. A posted
  // file holds the client's name for it, the stored path and the size.
  DecodePostBack(form_, {{"NOTE", "after"}}, {{"DOC", {"report.pdf", "/cache/s1/UP1.tmp", 10}}});
  // Stops the test here if there is no file, since the lines below dereference the optional.
  ASSERT_TRUE(upload_->File().has_value());
  EXPECT_EQ(upload_->File()->stored_path, "/cache/s1/UP1.tmp");
  EXPECT_EQ(upload_->File()->client_name, "report.pdf");
  EXPECT_EQ(note_->Text(), "after");
}

// A text field under the upload's name is no file: the client cannot name
// a path the control would take.
TEST_F(FileUploadTest, ATextFieldUnderItsNameIsIgnored) {
  DecodePostBack(form_, {{"DOC", "/etc/passwd"}, {"NOTE", "after"}});
  EXPECT_FALSE(upload_->File().has_value());
  EXPECT_EQ(note_->Text(), "after");
}

// Each refused post-back changes nothing: the edit keeps its text and the
// upload stays without a file.
TEST_F(FileUploadTest, RefusedUploadsChangeNothing) {
  struct Case {
    const char* what;
    PostedFiles files;
  };
  // Each case breaks one rule only, so a refusal can be traced to it; the small size of 1 keeps
  // the bound out of the last two.
  const std::vector<Case> cases = {
      {"larger than the bound", {{"DOC", {"big.bin", "/cache/s1/UP2.tmp", 11}}}},
      {"to a control taking no files", {{"OTHER", {"a.txt", "/cache/s1/UP3.tmp", 1}}}},
      {"to a control the form lacks", {{"NOPE", {"a.txt", "/cache/s1/UP4.tmp", 1}}}},
  };
  for (const Case& c : cases) {
    // The valid NOTE field goes along to show that it is not applied when the file is refused.
    EXPECT_THROW(DecodePostBack(form_, {{"NOTE", "changed"}}, c.files), EWebPostBack) << c.what;
    EXPECT_EQ(note_->Text(), "before") << c.what;
    EXPECT_FALSE(upload_->File().has_value()) << c.what;
  }
  // Comes after the loop, because a disabled upload would refuse the first case whatever its size.
  upload_->SetEnabled(false);
  EXPECT_THROW(DecodePostBack(form_, {}, {{"DOC", {"a.txt", "/cache/s1/UP5.tmp", 1}}}),
               EWebPostBack);
  EXPECT_FALSE(upload_->File().has_value());
}

TEST_F(FileUploadTest, RendersAFileInputInAMultipartForm) {
  PageContext page;
  const std::string html = RenderPage(form_, page, {"/kovpage", "s", "t"}, nullptr);
  EXPECT_NE(html.find(R"(<input type="file" name="DOC" id="DOC">)"), std::string::npos) << html;
  // Without this encoding a browser would send only the file's name, not its content.
  EXPECT_NE(html.find(R"(enctype="multipart/form-data")"), std::string::npos);
}

// The controller's hook comes last, after the form's own hooks, and what it
// adds reaches the page's init block.
class HookedForm : public Form {
 public:
  // Keeps a reference, so the log must outlive the form; the test declares it first.
  explicit HookedForm(std::vector<std::string>& log) : log_(log) {}
  void OnRender(PageContext&) override { log_.push_back("form OnRender"); }
  void OnAfterRender(PageContext&) override { log_.push_back("form OnAfterRender"); }

 private:
  std::vector<std::string>& log_;
};

TEST(AfterRenderHook, RunsLastAndMayAddToThePage) {
  std::vector<std::string> log;
  HookedForm form(log);
  PageContext page;
  const std::string html =
      RenderPage(form, page, {"/kovpage", "s", "t"}, nullptr, [&log](Form&, PageContext& p) {
        log.push_back("hook");
        // Added without a semicolon, yet expected below as "hookRan();". Finding it in the HTML
        // also proves that the hook runs before the init block is written.
        p.AddToInitProc("hookRan()");
      });
  const std::vector<std::string> expected = {"form OnRender", "form OnAfterRender", "hook"};
  EXPECT_EQ(log, expected);
  EXPECT_NE(html.find("hookRan();"), std::string::npos) << html;
}

}  // namespace kov::web::file_upload_test
