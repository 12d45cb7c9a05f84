#pragma once

#include <cstdint>
#include <string>

#include "core/time/date_time.h"
#include "platform/exception.h"

namespace kov::platform {
class TStream;
}

namespace kov::core {

using platform::TStream;
class TStringList;

// Floating-point text in the process's number format: 15 significant digits
// with the locale's decimal symbol, as WriteFloat writes it.
std::string LocaleFloatToText(double Value);
// The number of such a text; false for an empty text or one that is no
// (finite) number.
bool LocaleTextToFloat(std::string text, double& Value);
// The integer rule of ReadInteger, shared by the INI and XML forms of objects:
// an optional sign and decimal digits, or "0x" and hex digits only (a 32-bit
// pattern); no blanks, no other prefix. False when the text is no such number.
bool TextToInteger32(const std::string& text, int32_t& Value);

// A settings file that cannot be written.
class EIniFileException : public Exception {
 public:
  KOV_ERROR_NAME("EIniFileException")
  using Exception::Exception;
};

// The interface every settings object offers. Names of sections and keys
// compare ignoring case. The typed reads and writes are built on the object's
// own ReadString and WriteString, so layering, locking and recording in a
// subclass apply to them too.
// Requires: see each subclass; the interface promises nothing.
class TCustomIniFile {
 public:
  explicit TCustomIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  virtual ~TCustomIniFile() = default;
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  const std::string& FileName() const { return fileName_; }

  virtual std::string ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) = 0;
  virtual void WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) = 0;
  // "0x"/"0X" with at least one digit reads as hexadecimal; a value that is
  // not a whole number gives Default.
  virtual int32_t ReadInteger(const std::string& Section, const std::string& Ident,
                              int32_t Default);
  virtual void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
  // True when the number is not 0; a text that is no number gives Default.
  virtual bool ReadBool(const std::string& Section, const std::string& Ident, bool Default);
  virtual void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
  // Decodes the value's hexadecimal text into Value at its position, which is
  // left where it was; answers the number of bytes.
  virtual int32_t ReadBinaryStream(const std::string& Section, const std::string& Name,
                                   TStream& Value);
  // Dates and times are written and read in the invariant form of
  // date_time.h; an empty or unreadable value gives Default.
  virtual TDateTime ReadDate(const std::string& Section, const std::string& Name,
                             TDateTime Default);
  virtual TDateTime ReadDateTime(const std::string& Section, const std::string& Name,
                                 TDateTime Default);
  // Numbers use the decimal symbol of the process locale.
  virtual double ReadFloat(const std::string& Section, const std::string& Name, double Default);
  virtual TDateTime ReadTime(const std::string& Section, const std::string& Name,
                             TDateTime Default);
  // Writes the bytes from the stream's position to its end as hexadecimal.
  virtual void WriteBinaryStream(const std::string& Section, const std::string& Name,
                                 TStream& Value);
  virtual void WriteDate(const std::string& Section, const std::string& Name, TDateTime Value);
  virtual void WriteDateTime(const std::string& Section, const std::string& Name, TDateTime Value);
  virtual void WriteFloat(const std::string& Section, const std::string& Name, double Value);
  virtual void WriteTime(const std::string& Section, const std::string& Name, TDateTime Value);
  virtual void ReadSection(const std::string& Section, TStringList& Strings) = 0;
  virtual void ReadSections(TStringList& Strings) = 0;
  // The sub-sections of Section: names of sections that begin with Section
  // and "\", one level deep.
  virtual void ReadSections(const std::string& Section, TStringList& Strings);
  virtual void ReadSubSections(const std::string& Section, TStringList& Strings, bool Recurse);
  virtual void ReadSectionValues(const std::string& Section, TStringList& Strings) = 0;
  virtual void EraseSection(const std::string& Section) = 0;
  virtual void DeleteKey(const std::string& Section, const std::string& Ident) = 0;
  virtual void UpdateFile() = 0;
  virtual bool ValueExists(const std::string& Section, const std::string& Ident);

 protected:
  void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }

 private:
  std::string fileName_;
};

// A settings file read and written at once on every operation, keeping the
// file's comments and layout. A read gives the value without surrounding
// blanks and without one pair of enclosing quotes. The path may use "\" and
// is found ignoring letter case when the exact name is missing.
// Thread-safe. File accesses are serialised process-wide.
class TIniFile : public TCustomIniFile {
 public:
  explicit TIniFile(const std::string& fileName);

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  // Creates the file, section or key as needed; EIniFileException
  // "Unable to write to <file>" when the file cannot be written.
  void WriteString(const std::string& Section, const std::string& Ident,
                   const std::string& Value) override;
  // These three replace the content of Strings.
  void ReadSection(const std::string& Section, TStringList& Strings) override;
  void ReadSections(TStringList& Strings) override;
  using TCustomIniFile::ReadSections;
  void ReadSectionValues(const std::string& Section, TStringList& Strings) override;
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  // Writes go to the file at once: nothing to do.
  void UpdateFile() override {}

 private:
  std::string Path() const;
};

}  // namespace kov::core
