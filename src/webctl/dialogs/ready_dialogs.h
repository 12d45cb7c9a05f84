#pragma once

#include <array>
#include <memory>
#include <sstream>
#include <string>

#include "web/controls/action_controls.h"
#include "web/controls/file_upload.h"
#include "web/controls/text_controls.h"
#include "webctl/dialogs/dialog_region.h"

namespace kov::webctl {

// Asks for one value: a prompt and a text input; Enter in the input
// chooses OK, Escape closes the dialog.
class TSingleFieldInputDialog : public TDialogRegion {
 public:
  TSingleFieldInputDialog();
  const std::string& GetValue() const { return FInputField->Text(); }
  void SetValue(std::string text) { FInputField->SetText(std::move(text)); }
  // The prompt becomes the header and the text beside the input.
  void SetInputPrompt(std::string prompt);
  void SetFieldNames(const std::string& prefix) override;
  web::Edit& InputField() { return *FInputField; }
  std::string InputScript() const;

 protected:
  void RenderDialogScripts(web::PageContext& page) const override;

 private:
  web::Edit* FInputField = nullptr;
  std::string FInputPrompt;
};

// The notes of a resource: a memo, and the resource's ID in a hidden input.
class TNotesDialog : public TDialogRegion {
 public:
  TNotesDialog();
  const std::string& GetNotes() const { return FNotesMemo->Text(); }
  // The resource ID posted back; -1 when it is not a whole number.
  int GetResId() const;
  TDialogMemo& NotesMemo() { return *FNotesMemo; }
  web::HiddenField& NotesResId() { return *FNotesResId; }

 private:
  web::Label* FNotesLabel = nullptr;
  TDialogMemo* FNotesMemo = nullptr;
  web::HiddenField* FNotesResId = nullptr;
};

// Picks a file for an attribute field, with the attribute, field and set
// IDs in hidden inputs.
class TFileUploadDialog : public TDialogRegion {
 public:
  TFileUploadDialog();
  int GetAttrId() const;
  int GetFieldId() const;
  int GetSetInd() const;
  // The uploaded file's name as the browser sent it; empty before one came.
  std::string GetFileName() const;
  // The uploaded file's bytes in a new stream the caller owns; raises
  // std::runtime_error when there is no file or it cannot be read.
  std::unique_ptr<std::stringstream> GetStream() const;
  void SetVisible(bool visible);
  web::HiddenField& AttrEdit() { return *FAttrEdit; }
  web::HiddenField& FieldEdit() { return *FFieldEdit; }
  web::HiddenField& SetEdit() { return *FSetEdit; }
  web::FileUpload& FileComp() { return *FFileComp; }

 private:
  web::FileUpload* FFileComp = nullptr;
  web::HiddenField* FAttrEdit = nullptr;
  web::HiddenField* FFieldEdit = nullptr;
  web::HiddenField* FSetEdit = nullptr;
};

// Patience while a report runs: ten arrows lit in turn, and Cancel.
class TStatusDialog : public TDialogRegion {
 public:
  static constexpr int FImageCount = 10;
  TStatusDialog();
  // The function rotateImages and its images, defined once per page.
  std::string RotateScript() const;

 protected:
  void RenderDialogScripts(web::PageContext& page) const override;

 private:
  std::array<web::Image*, FImageCount> FImages{};
};

}  // namespace kov::webctl
