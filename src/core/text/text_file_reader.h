#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/text/string_list.h"
#include "platform/callback.h"

namespace kov::core {

// A source of text lines read one at a time (script files and the like).
class TTextFileReader {
 public:
  virtual ~TTextFileReader() = default;
  virtual bool Exists() { return true; }
  virtual int32_t FileAge() { return 0; }
  // The next line; false and an empty line at the end.
  virtual bool readln(std::string& line) = 0;
  virtual bool EOFile() = 0;
  // Starts over at the first line.
  virtual void Reset() = 0;
};

using TGetFileReaderFn = Callback<std::unique_ptr<TTextFileReader>(const std::string& fileName)>;

// Reads the lines of a string list, or of a whole text file loaded at once.
class TStringsFileReader : public TTextFileReader {
 public:
  // Copies the lines of sl.
  explicit TStringsFileReader(const TStringList& sl);
  // Loads the file (see TStringList::LoadFromFile); EFOpenError when it
  // cannot be read.
  explicit TStringsFileReader(const std::string& fileName);

  bool readln(std::string& line) override;
  bool EOFile() override;
  void Reset() override;

  // 0-based index of the next line.
  int32_t LineNum() const { return lineNum_; }

 private:
  int32_t lineNum_ = 0;
  TStringList fSL;
};

}  // namespace kov::core
