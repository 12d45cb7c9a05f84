#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/control.h"

namespace kov::web {

// A file chooser: <input type="file">. The page posts as multipart; the
// server stores the chosen file in the session's temporary folder under a
// name of its own and hands it over (SetFile). A text field posted under
// the control's name is ignored: no name the client sends ever becomes a
// path. Files larger than MaxBytes refuse the post-back.
class FileUpload : public Control {
 public:
  // The bound unless set: 8 MiB.
  static constexpr uint64_t kDefaultMaxBytes = 8u << 20;

  FileUpload() : Control("FileUpload") {}
  uint64_t MaxBytes() const { return max_bytes_; }
  void SetMaxBytes(uint64_t max_bytes) { max_bytes_ = max_bytes; }
  // The file of the last post-back that brought one.
  const std::optional<PostedFile>& File() const { return file_; }

  bool TakesFiles() const override { return true; }
  bool AcceptsFile(const PostedFile& file) const override { return file.size <= max_bytes_; }
  void SetFile(const PostedFile& file) override { file_ = file; }
  void RenderHtml(HtmlWriter& out, PageContext& page) const override;

 private:
  uint64_t max_bytes_ = kDefaultMaxBytes;
  std::optional<PostedFile> file_;
};

}  // namespace kov::web
