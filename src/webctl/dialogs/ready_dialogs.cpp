/*
 * Provides four ready-made dialogs on top of the dialog box: a single input, notes, a file upload
 * and a running status. Each constructor shrinks the box, places the links again for the new
 * height, adds its own parts and then gives the parts their names. Values posted back are read
 * from hidden inputs or the file picker. The single input and the status dialog also add browser
 * scripts, which reach the page when the box renders.
 */
#include "webctl/dialogs/ready_dialogs.h"

#include <charconv>
#include <fstream>
#include <stdexcept>

#include "web/escaping.h"
#include "web/page_context.h"
#include "webctl/script_helpers/script_helpers.h"

namespace kov::webctl {
namespace {

// A hidden input's number; -1 when its text is not a whole number.
int DialogIdNumber(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a number in the range of int: "17" gives 17, while "17a" and an empty
  // text give -1.
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : -1;
}

}  // namespace

// ---- single input --------------------------------------------------------

TSingleFieldInputDialog::TSingleFieldInputDialog() {
  SetHeader("Input Value");
  // Both heights are set together because the frames and background follow FInnerHeight while the
  // box follows its bounds. The base class placed the links for a height of 400, so they are
  // placed again, now at 100.
  Bounds().Height = FInnerHeight = 140;
  Place(*FOKButton, {90, Bounds().Height - 40, 70, FButtonHeight, 50});
  Place(*FCancelButton, {190, Bounds().Height - 40, 70, FButtonHeight, 50});
  Place(*FCompGrid, {15, 40, Bounds().Width - 30, 40, 1});
  // The grid starts at 15, so a prompt cell of 97 ends at about 112, just left of the input placed
  // at 120.
  FCompGrid->SetCellWidth(0, 0, "97");
  FInputField = &Make<web::Edit>();
  // The input is not put into a grid cell but stands above the grid, with z-index 50 against the
  // grid's 1.
  Place(*FInputField, {120, 50, 206, 17, 50});
  // Must follow the creation of the input field; before that, SetFieldNames would give only the
  // base names.
  SetFieldNames("");
}

void TSingleFieldInputDialog::SetFieldNames(const std::string& prefix) {
  // The renaming below dereferences the input field, so without one only the base class's naming
  // is done.
  if (FInputField == nullptr) return TDialogRegion::SetFieldNames(prefix);
  // The base class names its parts first and the lines below rename those parts. What lasts from
  // this call is the id of the box markup, which ends in "SingleInputBaseDefaultScriptText" for an
  // empty prefix.
  TDialogRegion::SetFieldNames(prefix + "SingleInputBase");
  RenameChild(*FCancelButton, prefix + "SingleInputCancelButton");
  RenameChild(*FOKButton, prefix + "SingleInputOKButton");
  RenameChild(*FCompGrid, prefix + "SingleInputCompGrid");
  RenameChild(*FInputField, prefix + "SingleInputInputField");
  RenameChild(*FHiddenPosLeft, prefix + "SingleInDialogPosLeft");
  RenameChild(*FHiddenPosTop, prefix + "SingleInDialogPosTop");
}

void TSingleFieldInputDialog::SetInputPrompt(std::string prompt) {
  FInputPrompt = std::move(prompt);
  SetHeader(FInputPrompt);
  // A cell's HTML is written as it stands, so the prompt is encoded here. The header takes the
  // plain text because BoxMarkup encodes it; encoding it here too would show the entities.
  FCompGrid->SetCellHtml(0, 0, "<div class=\"srvDlgTxt\">" + web::HtmlEncode(FInputPrompt) + "</div>");
}

std::string TSingleFieldInputDialog::InputScript() const {
  const std::string n = HtmlName();
  const std::string input = web::JsLiteral(FInputField->HtmlName());
  const std::string ok = web::JsLiteral(FOKButton->HtmlName());
  // The OK link's browser script is copied into the key handler when the dialog renders, so a
  // script set after that is not seen by the keys. Without one the handler receives null.
  const std::string handler =
      FOKButton->BrowserClick().empty() ? "null" : "function(){" + FOKButton->BrowserClick() + "}";
  const std::string keys = "function(event){kovKeyUpSingleInputDialog(event," + ok + ", " + n +
                           "IWCL, " + handler + ");}.bindAsEventListener()";
  // The guard skips everything when the dialog is not in the page. The same key function is
  // attached to "keypress" in Firefox and to "keyup" elsewhere, one event per browser.
  return "\rif(rGetObj(" + web::JsLiteral(n) + ") != null){" + n + "IWCL.txtFieldID= " + input +
         "; \r\n" + n + "IWCL.IWShowDialog = kovOpenDialog.bindAsEventListener(" + n + "IWCL);" +
         "if( kovBrowserIsFirefox() == true ){EventManager.Add(rGetObj(" + input +
         ") , \"keypress\", " + keys + ");}" + "else{EventManager.Add(rGetObj(" + input +
         ") , \"keyup\", " + keys + ");}" + "}";
}

void TSingleFieldInputDialog::RenderDialogScripts(web::PageContext& page) const {
  page.AddToInitProc(InputScript());
}

// ---- notes -----------------------------------------------------------------

TNotesDialog::TNotesDialog() {
  SetHeader("Notes");
  Bounds().Height = FInnerHeight = 200;
  // The links stand at 160. The grid starts at 40 and is 105 high, so it ends at 145, clear of
  // them.
  Place(*FOKButton, {90, FInnerHeight - 40, 70, FButtonHeight, 50});
  Place(*FCancelButton, {190, FInnerHeight - 40, 70, FButtonHeight, 50});
  Place(*FCompGrid, {15, 40, Bounds().Width - 30, 105, 1});
  FNotesLabel = &Make<web::Label>();
  FNotesLabel->SetCaption("Notes");
  FNotesMemo = &Make<TDialogMemo>();
  FNotesMemo->SetCssClass("contentInput");
  FNotesResId = &Make<web::HiddenField>();
  // Label and memo get no place of their own: because the grid holds them, the dialog leaves them
  // to their cells when it renders.
  FCompGrid->SetCellComponent(0, 0, FNotesLabel);
  FCompGrid->SetCellWidth(0, 0, "75");
  FCompGrid->SetCellComponent(0, 1, FNotesMemo);
  // The later names replace the base ones for the parts, while the box markup keeps the id built
  // from "NotesBase".
  TDialogRegion::SetFieldNames("NotesBase");
  RenameChild(*FOKButton, "NotesDlgOKButton");
  RenameChild(*FCancelButton, "NotesDlgCancelButton");
  RenameChild(*FCompGrid, "NotesCompGrid");
  RenameChild(*FNotesLabel, "NotesDialogLabel");
  RenameChild(*FNotesMemo, "NotesDialogMemo");
  RenameChild(*FNotesResId, "NotesDialogResId");
  RenameChild(*FHiddenPosLeft, "NotesHiddenPosLeft");
  RenameChild(*FHiddenPosTop, "NotesHiddenPosTop");
}

int TNotesDialog::GetResId() const { return DialogIdNumber(FNotesResId->Value()); }

// ---- file upload -----------------------------------------------------------

TFileUploadDialog::TFileUploadDialog() {
  SetHeader("Select File");
  Bounds().Height = FInnerHeight = 120;
  // The links stand at 90, below the grid, which ends at 76, and the file picker, which ends at
  // 70.
  Place(*FOKButton, {90, FInnerHeight - 30, 70, FButtonHeight, 50});
  Place(*FCancelButton, {190, FInnerHeight - 30, 70, FButtonHeight, 50});
  // Resizing drops the two cells made by the base class. The single empty cell serves as a
  // backdrop, and the picker is placed above it.
  FCompGrid->SetSize(1, 1);
  Place(*FCompGrid, {15, 40, Bounds().Width - 30, 36, 1});
  FFileComp = &Make<web::FileUpload>();
  Place(*FFileComp, {22, 47, 300, 23, 10});
  FAttrEdit = &Make<web::HiddenField>();
  FFieldEdit = &Make<web::HiddenField>();
  FSetEdit = &Make<web::HiddenField>();
  TDialogRegion::SetFieldNames("FileUploadBase");
  RenameChild(*FFileComp, "FileUploadFilePicker");
  RenameChild(*FOKButton, "FileUploadDlgOKButton");
  RenameChild(*FCancelButton, "FileUploadDlgCancelButton");
  RenameChild(*FCompGrid, "FileUploadCompGrid");
  RenameChild(*FHiddenPosLeft, "FileUploadHiddenPosLeft");
  RenameChild(*FHiddenPosTop, "FileUploadHiddenPosTop");
  RenameChild(*FAttrEdit, "FileUploadAttrEdit");
  RenameChild(*FFieldEdit, "FileUploadFieldEdit");
  RenameChild(*FSetEdit, "FileUploadSetEdit");
}

int TFileUploadDialog::GetAttrId() const { return DialogIdNumber(FAttrEdit->Value()); }
int TFileUploadDialog::GetFieldId() const { return DialogIdNumber(FFieldEdit->Value()); }
int TFileUploadDialog::GetSetInd() const { return DialogIdNumber(FSetEdit->Value()); }

std::string TFileUploadDialog::GetFileName() const {
  // Gives an empty name when no file came with the post, so callers can ask without checking
  // first.
  return FFileComp->File() ? FFileComp->File()->client_name : std::string();
}

std::unique_ptr<std::stringstream> TFileUploadDialog::GetStream() const {
  if (!FFileComp->File()) throw std::runtime_error("No file was uploaded");
  // If the file cannot be opened, the stream is in a failed state from here on. Copying through
  // its buffer does not reset that, so the test after the copy still sees it.
  std::ifstream in(FFileComp->File()->stored_path, std::ios::binary);
  // The whole file is copied into memory, and the caller owns the copy, which no longer depends on
  // the stored file.
  auto stream = std::make_unique<std::stringstream>();
  *stream << in.rdbuf();
  if (!in) throw std::runtime_error("The uploaded file \"" + GetFileName() + "\" cannot be read");
  return stream;
}

void TFileUploadDialog::SetVisible(bool visible) {
  web::Region::SetVisible(visible);
  // The picker carries a visible flag of its own, which is kept equal to the dialog's.
  FFileComp->SetVisible(visible);
}

// ---- status ----------------------------------------------------------------

TStatusDialog::TStatusDialog() {
  SetHeader("Running");
  Bounds().Height = FInnerHeight = 140;
  constexpr int kLinkWidth = 70;
  // Centres the only link: in a box 350 wide, 175 - 35 puts its left edge at 140.
  Place(*FCancelButton, {Bounds().Width / 2 - kLinkWidth / 2, Bounds().Height - 40, kLinkWidth,
                         FButtonHeight, 50});
  // The base class needs both the OK link and the grid to exist, so they are hidden here, not
  // removed; the rendering then skips them.
  FOKButton->SetVisible(false);
  FCompGrid->SetSize(1, 1);
  FCompGrid->SetVisible(false);
  TDialogRegion::SetFieldNames("StatusBase");
  RenameChild(*FCancelButton, "StatusdCancelButton");
  RenameChild(*FOKButton, "StatusdOKButton");
  RenameChild(*FCompGrid, "StatusDialogCompGrid");
  RenameChild(*FHiddenPosLeft, "StatusDHiddenPosLeft");
  RenameChild(*FHiddenPosTop, "StatusDHiddenPosTop");
  for (int i = 0; i < FImageCount; ++i) {
    web::Image& image = Make<web::Image>();
    image.SetName("StatusDialogImg" + std::to_string(i));
    image.SetSource(ImageUrl("bluerightarrow.gif"));
    image.SetAltText("");
    // The arrows start at 30 and stand 30 apart; each is 10 wide, which leaves gaps of 20.
    Place(image, {30 + 30 * i, 53, 10, 10, 50});
    // The pointers are kept for RotateScript, which needs each arrow's HTML name. FImages must
    // have room for FImageCount entries.
    FImages[static_cast<size_t>(i)] = &image;
  }
}

std::string TStatusDialog::RotateScript() const {
  const std::string count = std::to_string(FImageCount);
  std::string s = "var statusImg1 = new Image();\r";
  s += "statusImg1.src = " + web::JsLiteral(ImageUrl("bluerightarrow.gif")) + ";\r";
  s += "var statusImg2 = new Image();\r";
  s += "statusImg2.src = " + web::JsLiteral(ImageUrl("lightbluerightarrow.gif")) + ";\r";
  s += "var statusImgs = new Array();\r";
  for (int i = 0; i < FImageCount; ++i)
    s += "statusImgs[" + std::to_string(i) + "] = " +
         web::JsLiteral(FImages[static_cast<size_t>(i)]->HtmlName()) + ";\r";
  // Each run lights the arrow at kovImgInd, dims the others and moves on, wrapping at the count:
  // three arrows would go 0, 1, 2, 0. The function sets its own timer for 100 milliseconds later,
  // but this text only defines it, so the motion begins with a first call.
  s += "var kovImgInd = 0;\rfunction rotateImages(){\rfor(i = 0; i < " + count +
       "; i++){\rif(i == kovImgInd){\rrGetObj(statusImgs[i]).src = statusImg2.src;\r}else{\r"
       "rGetObj(statusImgs[i]).src = statusImg1.src;\r}\r}\rif(++kovImgInd >= " +
       count + "){\rkovImgInd = 0;\r}\rsetTimeout(\"rotateImages()\", 100);\r}";
  return s;
}

void TStatusDialog::RenderDialogScripts(web::PageContext& page) const {
  // Added as a script to be included once, not as a start-up statement, since it declares
  // page-wide variables and a function.
  page.AddScriptOnce(RotateScript());
}

}  // namespace kov::webctl
