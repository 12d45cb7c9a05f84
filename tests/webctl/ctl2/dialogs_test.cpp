/*
 * Checks the markup, styles and scripts that the dialog controls make for the browser, and the
 * values they give back to server code. Each test makes its dialogs on a web::Form and names them
 * first, because many element ids and script variables are built from the name in upper case.
 * Small pieces are read straight from the dialog. Whole dialogs go through DialogHtml, which also
 * fills a PageContext with init statements and script files, so that context is looked at only
 * after the render.
 */
#include <gtest/gtest.h>

#include <string>

#include "web/frame.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "webctl/dialogs/ready_dialogs.h"

namespace kov::webctl {
namespace {

bool DialogHolds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The caller owns the page because a render has two results: the returned text, and the scripts it
// leaves in the page. A dialog that cannot be rendered gives an empty string.
std::string DialogHtml(const web::Component& dialog, web::PageContext& page) {
  web::HtmlWriter out;
  dialog.RenderHtml(out, page);
  return out.Take();
}

TEST(DialogRegion, StartupScriptFollowsModalityHelpAndVisibility) {
  web::Form form;
  auto& dialog = form.Make<TSingleFieldInputDialog>();
  dialog.SetName("dlg");
  const std::string plain = dialog.StartupScript();
  // Compared whole, so the null test, the position and the visibility call must keep this order.
  // With no position set, the dialog goes to 60 from the top and 300 from the left.
  EXPECT_EQ(plain, "if(rGetObj('DLG') != null){\rrGetObj('DLG').style.top = '60px';\rrGetObj('DLG').style.left = "
                   "'300px';\rDLGIWCL.IWSetVisible(false);}");
  EXPECT_NE(dialog.RenderStyle().find("visibility:hidden;"), std::string::npos);
  dialog.SetModalDialog(true);
  dialog.SetHelpFile("it's </script>.html");
  dialog.ShowDialog();
  const std::string modal = dialog.StartupScript();
  EXPECT_TRUE(DialogHolds(modal, "\rrGetObj('DLG').isModal = true ;\rkovDialogSafePrepareModal(rGetObj('DLG'));"));
  EXPECT_TRUE(DialogHolds(modal, "EventManager.AddMouseWheelEvent(rGetObj('DLG'), closeAllPopups);"));
  // The file name stands in a quoted literal inside a script element. The quote gets a backslash,
  // and the angle brackets become \x3C and \x3E, so the HTML parser finds no end tag in it.
  EXPECT_TRUE(DialogHolds(modal, "kovDialogSetHelpFile(DLGIWCL, rGetObj('d2DLG'), 'it\\'s \\x3C/script\\x3E.html');"));
  EXPECT_TRUE(DialogHolds(modal, "DLGIWCL.IWSetVisible(true);}"));
  // ShowDialog has to change both the style and the script, or the two would disagree about
  // visibility.
  EXPECT_EQ(dialog.RenderStyle().find("visibility:hidden;"), std::string::npos);
}

TEST(DialogRegion, MarkupEncodesTheTitleAndNarrowsTheContentBox) {
  web::Form form;
  auto& dialog = form.Make<TNotesDialog>();
  dialog.SetName("notes");
  dialog.SetHeader("<img src=x onerror=alert(1)> & co");
  const std::string box = dialog.BoxMarkup();
  EXPECT_TRUE(DialogHolds(box, "<B>&lt;img src=x onerror=alert(1)&gt; &amp; co</B>"));
  EXPECT_TRUE(DialogHolds(box, "id=\"d4NOTES\" style=\"position:absolute;left:0px;top:25px;width:348px;height:175px;\""));
  EXPECT_TRUE(DialogHolds(box, "onmousedown=\"startDrag(event, 'NOTES')\" style="));
  web::PageContext page;
  const std::string html = DialogHtml(dialog, page);
  EXPECT_TRUE(DialogHolds(html, "<textarea id=\"NOTESDIALOGMEMO\""));
  EXPECT_TRUE(DialogHolds(html, "data-kov-pos-left=\"NOTESHIDDENPOSLEFT\""));
  // No resource was given, which reads as -1 and not as 0.
  EXPECT_EQ(dialog.GetResId(), -1);
  EXPECT_EQ(page.ScriptFiles().back(), "/Files/static/js/kov_dialogs.js");
}

TEST(DialogRegion, SingleInputKeyHandlerAndNames) {
  web::Form form;
  auto& first = form.Make<TSingleFieldInputDialog>();
  first.SetName("first");
  auto& second = form.Make<TSingleFieldInputDialog>();
  second.SetName("second");
  // The prefix keeps two dialogs of one form apart: the first uses the bare SINGLEINPUTOKBUTTON,
  // the second gets OTHER in front of it.
  second.SetFieldNames("Other");
  EXPECT_EQ(second.InputField().HtmlName(), "OTHERSINGLEINPUTINPUTFIELD");
  EXPECT_EQ(second.GetOKButton().HtmlName(), "OTHERSINGLEINPUTOKBUTTON");
  EXPECT_TRUE(DialogHolds(first.InputScript(),
                          "kovKeyUpSingleInputDialog(event,'SINGLEINPUTOKBUTTON', FIRSTIWCL, null);"));
  // Without a click handler the script passes null; with one, the code is wrapped in a function so
  // that it runs on the key press and not while the page loads.
  first.GetOKButton().SetBrowserClick("done()");
  EXPECT_TRUE(DialogHolds(first.InputScript(), "FIRSTIWCL, function(){done()});"));
  // The prompt is kept as plain text in the header and encoded only when rendered.
  first.SetInputPrompt("Search <name>");
  EXPECT_EQ(first.Header(), "Search <name>");
  first.SetValue("typed");
  EXPECT_EQ(first.GetValue(), "typed");
  first.SetOnLoadPosition(12, 34);
  EXPECT_EQ(first.GetLeftPos(), 12);
  EXPECT_EQ(first.GetTopPos(), 34);
  web::PageContext page;
  const std::string html = DialogHtml(first, page);
  EXPECT_TRUE(DialogHolds(html, "<div class=\"srvDlgTxt\">Search &lt;name&gt;</div>"));
  ASSERT_EQ(page.InitStatements().size(), 2u);
  EXPECT_TRUE(DialogHolds(page.InitStatements()[0], "FIRSTIWCL.txtFieldID= 'SINGLEINPUTINPUTFIELD';"));
}

// A dialog whose script cannot go into the page is left out whole.
TEST(DialogRegion, ARenderFailureLeavesTheDialogOut) {
  web::Form form;
  auto& dialog = form.Make<TSingleFieldInputDialog>();
  dialog.SetName("dlg");
  // The end tag sits in handler code, which is inserted as it stands and not quoted as a literal.
  dialog.GetOKButton().SetBrowserClick("x = '</script>'");
  web::PageContext page;
  EXPECT_EQ(DialogHtml(dialog, page), "");
  EXPECT_TRUE(page.InitStatements().empty());
  EXPECT_TRUE(page.ScriptFiles().empty());
}

TEST(DialogRegion, FileUploadIdsAndStatusImages) {
  web::Form form;
  auto& upload = form.Make<TFileUploadDialog>();
  upload.SetName("upload");
  EXPECT_EQ(upload.GetAttrId(), -1);
  upload.AttrEdit().SetValue("17");
  // Text that is no number reads as -1, the same as an empty field.
  upload.FieldEdit().SetValue("x");
  EXPECT_EQ(upload.GetAttrId(), 17);
  EXPECT_EQ(upload.GetFieldId(), -1);
  EXPECT_EQ(upload.GetFileName(), "");
  EXPECT_THROW(upload.GetStream(), std::runtime_error);
  auto& status = form.Make<TStatusDialog>();
  status.SetName("status");
  const std::string rotate = status.RotateScript();
  // Ten images are numbered 0 to 9, so the last entry is 9 and the loop bound is 10.
  EXPECT_TRUE(DialogHolds(rotate, "statusImgs[9] = 'STATUSDIALOGIMG9';\r"));
  EXPECT_TRUE(DialogHolds(rotate, "for(i = 0; i < 10; i++){"));
  EXPECT_TRUE(DialogHolds(rotate, "setTimeout(\"rotateImages()\", 100);\r}"));
  web::PageContext page;
  const std::string html = DialogHtml(status, page);
  EXPECT_FALSE(DialogHolds(html, "STATUSDOKBUTTON"));
  EXPECT_TRUE(DialogHolds(html, "left:140px;top:100px;z-index:50;width:70px"));
  EXPECT_EQ(page.ScriptsOnce().size(), 1u);
}

}  // namespace
}  // namespace kov::webctl
