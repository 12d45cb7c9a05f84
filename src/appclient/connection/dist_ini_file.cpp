/*
 * Reads sections of a server-side INI file through a remote object and keeps the fetched lines in
 * a local in-memory INI. A section read looks in that copy first if asked to, then sends a command
 * and appends the answer to the copy. The copy can itself be an INI object that calls back into
 * its owner: its first read of a section makes the owner fetch, and the owner stores the lines in
 * that same object. The owner must therefore outlive the copy.
 */
#include "appclient/connection/dist_ini_file.h"

#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "protocol/commands/dist_ini_file_codec.h"
#include "protocol/remote_classes.h"

namespace kov::appclient {

namespace {

std::string SectionHeader(const std::string& section) {
  return "[" + std::string(core::Trim(section)) + "]";
}

// Spaces around the brackets are ignored, and "[]" counts as a section line because two characters
// are enough.
bool IsSectionLine(std::string_view line) {
  line = core::Trim(line);
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

}  // namespace

TDistIniFile::TDistIniFile(const std::string& FileName, std::shared_ptr<TCommunicator> communicator)
    : TBaseCSObject(std::move(communicator)), FFileName(FileName) {
  // The class name must precede the creation parameters in the stream, and Create sends both, so
  // the stream is cleared first of anything left from an earlier command.
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  stream.Clear();
  stream.WriteOCString(protocol::kDistIniFileClass);
  protocol::TDistIniFileCreation{FileName}.Write(stream);
  Create(stream);
}

TDistIniFile::~TDistIniFile() = default;

std::unique_ptr<core::TMemIniFile> TDistIniFile::CreateInifile() {
  return std::make_unique<core::TMemIniFile>("");
}

// The copy is made on first use, not in the constructor, where the virtual CreateInifile would not
// yet reach a derived class's override.
core::TMemIniFile& TDistIniFile::LocalCopy() {
  if (!fIniFile) fIniFile = CreateInifile();
  return *fIniFile;
}

// The header is matched without regard to case or surrounding spaces, so " Main " finds "[main]".
// Copying stops at the next section line, and if a header occurs twice only the first block is
// used.
bool TDistIniFile::SectionFromCopy(const std::string& Section, core::TStringList& Values) {
  core::TStringList lines;
  LocalCopy().core::TMemIniFile::GetStrings(lines);
  const std::string header = SectionHeader(Section);
  int32_t i = 0;
  while (i < lines.Count() && !core::SameText(core::Trim(lines[i]), header)) ++i;
  if (i == lines.Count()) return false;
  Values.Add(lines[i]);
  // The copy's lines separate sections by blank lines, which are layout,
  // not content: the answer is the same as the server's.
  for (++i; i < lines.Count() && !IsSectionLine(lines[i]); ++i)
    if (!core::Trim(lines[i]).empty()) Values.Add(lines[i]);
  return true;
}

bool TDistIniFile::CopyHasSection(const std::string& Section) {
  core::TStringList ignored;
  return SectionFromCopy(Section, ignored);
}

void TDistIniFile::ReadSectionValues(const std::string& Section, core::TStringList& Values,
                                     bool CheckLocalCopy) {
  // Cleared before anything else, so a missing reply leaves the caller with an empty list and the
  // copy unchanged.
  Values.Clear();
  if (CheckLocalCopy && CopyHasSection(Section)) {
    SectionFromCopy(Section, Values);
    return;
  }
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::TReadIniSectionRequest::kCommand);
  protocol::TReadIniSectionRequest{Section}.Write(stream);
  protocol::TCommandStream* reply = GetCommunicator().IssueCommand(stream);
  if (reply == nullptr) return;
  protocol::TReadIniSectionReply answer;
  answer.Read(*reply);
  Values.AddStrings(answer.lines);
  // The header goes in even when the server sent no lines, so the copy then records the section as
  // present and a later checked read needs no round trip.
  Values.Insert(0, "[" + Section + "]");
  core::TMemIniFile& copy = LocalCopy();
  // SetStrings replaces the whole content, so the existing lines are taken out first and the new
  // section is appended to them; otherwise the sections fetched earlier would be lost.
  core::TStringList lines;
  copy.core::TMemIniFile::GetStrings(lines);
  lines.AddStrings(Values);
  copy.core::TMemIniFile::SetStrings(lines);
}

int32_t TDistIniFile::ReadInteger(const std::string& Section, const std::string& Key,
                                  int32_t Default) {
  if (CopyHasSection(Section)) return LocalCopy().core::TMemIniFile::ReadInteger(Section, Key, Default);
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::TReadIniIntegerRequest::kCommand);
  protocol::TReadIniIntegerRequest{Section, Key, Default}.Write(stream);
  protocol::TCommandStream* reply = GetCommunicator().IssueCommand(stream);
  if (reply == nullptr) return Default;
  protocol::TReadIniIntegerReply answer;
  answer.Read(*reply);
  return answer.value;
}

std::string TDistIniFile::ReadString(const std::string& Section, const std::string& Key,
                                     const std::string& Default) {
  // Fetches the whole section rather than one key, so later keys of it come from the copy. Without
  // a reply the list is empty and Default is returned.
  core::TStringList values;
  ReadSectionValues(Section, values, true);
  const int32_t index = values.IndexOfName(Key);
  return index < 0 ? Default : values.ValueFromIndex(index);
}

// ---------------------------------------------------------------- TDualMemIniFile

TDualMemIniFile::TDualMemIniFile(TDistIniFile& din) : core::TMemIniFile(""), fDIN(din) {
  // Names differing only in case count as one section, as they do in the owner's header search.
  fCheckedSections.SetCaseSensitive(false);
}

// Each section name is checked once. Lines already held here win; only a section without any is
// asked of the server, and the fetched lines reach this object because it is the owner's local
// copy.
void TDualMemIniFile::CheckSection(const std::string& Section) {
  if (fCheckedSections.IndexOf(Section) >= 0) return;
  fCheckedSections.Add(Section);
  core::TMemIniFile::ReadSectionValues(Section, fDontCareStrings);
  if (fDontCareStrings.Count() == 0) fDIN.ReadSectionValues(Section, fDontCareStrings, false);
}

std::string TDualMemIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                        const std::string& Default) {
  CheckSection(Section);
  // The qualified call reads what CheckSection has just brought in; an unqualified one would call
  // this override again without end.
  return core::TMemIniFile::ReadString(Section, Ident, Default);
}

void TDualMemIniFile::ReadSection(const std::string& Section, core::TStringList& Strings) {
  CheckSection(Section);
  core::TMemIniFile::ReadSection(Section, Strings);
}

void TDualMemIniFile::ReadSections(core::TStringList&) {
  // The copy knows just the sections fetched so far, so a list taken from it could be incomplete.
  throw Exception("ReadSections not supported by TDualMemIniFile");
}

void TDualMemIniFile::ReadSectionValues(const std::string& Section, core::TStringList& Strings) {
  CheckSection(Section);
  core::TMemIniFile::ReadSectionValues(Section, Strings);
}

// IniFile() casts the local copy to TDualMemIniFile without a check, so this override must keep
// returning that type or one derived from it.
std::unique_ptr<core::TMemIniFile> TExposedDistIniFile::CreateInifile() {
  return std::make_unique<TDualMemIniFile>(*this);
}

}  // namespace kov::appclient
