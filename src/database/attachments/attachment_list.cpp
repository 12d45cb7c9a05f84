/*
 * Keeps a record's attached files in two lists, live and deleted, until a save. Adding replaces
 * the live entry of that name or appends one, deleting moves an entry to the second list, and
 * IsSaved picks from the retrieval string and the change marks what a save carries. Content sits
 * in the entry's data string, in a temporary file when large, or in the database until it is
 * written out. After a save has stored the changes, ChangesStored has to run, or the next save
 * carries them again.
 */
#include "database/attachments/attachment_list.h"

#include <charconv>

#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "database/session.h"
#include "platform/files/file_stream.h"
#include "platform/files/temp_file_stream.h"

namespace kov::database {

namespace {

[[noreturn]] void RaiseIndex(const char* text, int32_t idx) {
  throw EAttachmentIndex(text + std::to_string(idx));
}

}  // namespace

void RequireAttachmentName(const std::string& name) {
  // C0 controls, DEL and (as UTF-8) the C1 controls U+0080 to U+009F.
  bool control = false;
  for (size_t i = 0; i < name.size() && !control; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // Past the end the next byte counts as 0, so a last byte C2 is not taken for a C1 control. The
    // pair C2 85 (U+0085) is refused, while C3 A9 (é) passes.
    const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    control = c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F);
  }
  if (name.empty() || name == "." || name == ".." || control)
    throw EAttachmentName(
        "An attachment needs a file name that is not empty, \".\" or \"..\" and holds no "
        "control characters");
}

std::optional<int32_t> StoredAttachmentNumber(const std::string& RetrievalString) {
  int32_t id = 0;
  const char* end = RetrievalString.data() + RetrievalString.size();
  // The whole text has to be used up: "12" gives 12, but "12a" stops early, " 12" and "+12" do not
  // start with a digit or minus, and "99999999999" overflows int32_t; all four give none.
  const auto [ptr, ec] = std::from_chars(RetrievalString.data(), end, id);
  if (RetrievalString.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return id;
}

TAttachmentFileData::TAttachmentFileData(TAttachmentList& AL)
    : core::TBlobFileData(&AL), UpdatedBy(AL.DB().GetNetworkLogon()), UpdatedOn(core::LocalNow()) {
  // Null is the deleted mark, so a new entry clears it to count as live.
  SetNull(false);
}

// Defined here because the header only declares TTempFileStream, and destroying fSpool needs the
// full type.
TAttachmentFileData::~TAttachmentFileData() = default;

int64_t TAttachmentFileData::ContentSize() const {
  return fSpool ? fSpool->Size() : static_cast<int64_t>(DataAsString().size());
}

// pieceSize has to be above zero, since the loops advance by it. With 1048576, a content of
// 2500000 bytes goes out as 1048576, 1048576 and 402848 bytes; an empty content makes no call.
void TAttachmentFileData::ForEachPiece(
    int64_t pieceSize, const std::function<void(const char*, int64_t)>& write) const {
  if (!fSpool) {
    const std::string& data = DataAsString();
    for (int64_t offset = 0; offset < static_cast<int64_t>(data.size()); offset += pieceSize)
      write(data.data() + offset, std::min<int64_t>(pieceSize, static_cast<int64_t>(data.size()) - offset));
    return;
  }
  const int64_t size = fSpool->Size();
  // One buffer serves all pieces of a spool, so write has to use the bytes before it returns.
  std::string piece(static_cast<size_t>(std::min(pieceSize, size)), '\0');
  // Filling the spool or an earlier pass leaves its position elsewhere, so each pass rewinds
  // first.
  fSpool->SetPosition(0);
  for (int64_t offset = 0; offset < size; offset += pieceSize) {
    const int64_t n = std::min(pieceSize, size - offset);
    fSpool->ReadBuffer(piece.data(), n);
    write(piece.data(), n);
  }
}

void TAttachmentFileData::SetSpool(std::unique_ptr<platform::TTempFileStream> spool) {
  fSpool = std::move(spool);
}

TAttachmentList::TAttachmentList(TQ3Database& DB, int32_t ID, const std::string& Tbl)
    : fDB(DB), fID(ID), fTblName(Tbl) {}

TAttachmentList::~TAttachmentList() = default;

int32_t TAttachmentList::GetAttachmentIndex(const std::string& fileName) const {
  for (size_t i = 0; i < fAttachmentArray.size(); ++i)
    if (core::SameText(fAttachmentArray[i]->FileName(), fileName)) return static_cast<int32_t>(i);
  return -1;
}

int32_t TAttachmentList::AddReplaceAttachment(const std::string& fileName,
                                              platform::TStream* Data) {
  // The bare name is stored and compared; the full fileName is still needed below to open the
  // file.
  const std::string name = core::LastPathComponent(fileName);
  RequireAttachmentName(name);
  int32_t idx = GetAttachmentIndex(name);
  if (idx < 0) {
    fAttachmentArray.push_back(std::make_unique<TAttachmentFileData>(*this));
    idx = static_cast<int32_t>(fAttachmentArray.size()) - 1;
  }
  TAttachmentFileData& entry = *fAttachmentArray[static_cast<size_t>(idx)];
  // Owns the opened file until the method returns; Data merely points to it.
  std::unique_ptr<platform::TFileStream> file;
  if (Data == nullptr) {
    file = std::make_unique<platform::TFileStream>(fileName, platform::fmOpenRead);
    Data = file.get();
  }
  const int64_t size = Data->Size();
  if (size > kAttachmentSpoolThreshold) {
    // The copy is finished before the entry is touched, so a failing read leaves a replaced entry
    // its former content. Exactly 1048576 bytes still take the in-memory branch.
    auto spool = std::make_unique<platform::TTempFileStream>();
    spool->CopyFrom(*Data, 0);
    entry.SetDataAsString(std::string());
    entry.SetFileName(name);
    entry.SetFilled(true);
    entry.SetNull(false);
    entry.SetSpool(std::move(spool));
  } else {
    entry.LoadFromStream(*Data, name);
    // Drops the spool of an earlier, larger content; while one is set, the entry is written out
    // from it.
    entry.SetSpool(nullptr);
  }
  entry.FileSize = static_cast<int32_t>(size);
  entry.UpdatedBy = fDB.GetNetworkLogon();
  entry.UpdatedOn = core::LocalNow();
  entry.Replaced = true;
  return idx;
}

int32_t TAttachmentList::AppendAttachmentList() {
  fAttachmentArray.push_back(std::make_unique<TAttachmentFileData>(*this));
  return static_cast<int32_t>(fAttachmentArray.size()) - 1;
}

// Accepts live positions only, unlike getAttachment. The -1 of a name that was not found also ends
// here as EAttachmentIndex.
TAttachmentFileData& TAttachmentList::Live(int32_t idx) const {
  if (idx < 0 || idx >= GetAttachmentCount()) RaiseIndex("Invalid Attachment Index: ", idx);
  return *fAttachmentArray[static_cast<size_t>(idx)];
}

void TAttachmentList::DeleteAttachment(int32_t idx) {
  // A deleted entry's position is not a live one: deleting it again would
  // be no delete at all, and no live entry may be lost.
  if (idx < 0 || idx >= GetAttachmentCount()) RaiseIndex("Invalid Attachmnet Index: ", idx);
  auto it = fAttachmentArray.begin() + idx;
  (*it)->SetNull(true);
  fDeletedArray.push_back(std::move(*it));
  // Closes the gap left by the move, so later positions shift: with four live entries and none
  // deleted, deleting 1 turns 2 and 3 into 1 and 2, and the deleted entry is then found at 3.
  fAttachmentArray.erase(it);
}

void TAttachmentList::DeleteAttachment(const std::string& FileName) {
  DeleteAttachment(GetAttachmentIndex(core::LastPathComponent(FileName)));
}

void TAttachmentList::DeleteAll() {
  while (!fAttachmentArray.empty()) DeleteAttachment(0);
}

void TAttachmentList::GetAttachmentList(core::TStringList& fillStrings) const {
  for (const auto& entry : fAttachmentArray)
    if (!entry->Null()) fillStrings.Add(entry->FileName());
}

TAttachmentFileData& TAttachmentList::getAttachment(int32_t Idx) const {
  if (Idx < 0 || Idx >= GetTotalAttachmentCount()) RaiseIndex("Invalid Attachmnet Index: ", Idx);
  // Deleted entries follow the live ones: with three live and two deleted, 0 to 2 are live, and 3
  // and 4 are the deleted ones in order of deletion.
  if (Idx < GetAttachmentCount()) return *fAttachmentArray[static_cast<size_t>(Idx)];
  return *fDeletedArray[static_cast<size_t>(Idx - GetAttachmentCount())];
}

TAttachmentFileData& TAttachmentList::getAttachmentByName(const std::string& FileName) const {
  return getAttachment(GetAttachmentIndex(FileName));
}

void TAttachmentList::SaveAttachmentDataToStream(int32_t AttachIdx, platform::TStream& AStream) {
  TAttachmentFileData& entry = Live(AttachIdx);
  if (entry.Spooled()) {
    entry.ForEachPiece(kAttachmentSpoolThreshold,
                       [&](const char* bytes, int64_t n) { AStream.WriteBuffer(bytes, n); });
  } else if (!entry.Filled() && !entry.RetrievalString().empty() &&
             entry.FileSize > kAttachmentSpoolThreshold) {
    // The entry stays unfilled, so writing it out again reads the database again.
    fDB.WriteAttachmentData(entry.RetrievalString(), AStream);
  } else {
    entry.SaveToStream(AStream);
  }
}

void TAttachmentList::SaveAttachmentDataToStream(const std::string& AttachName,
                                                 platform::TStream& AStream) {
  SaveAttachmentDataToStream(GetAttachmentIndex(AttachName), AStream);
}

void TAttachmentList::SaveAttachmentDataToFile(int32_t AttachIdx, const std::string& FileName) {
  // Raises for a bad position before any file is created.
  TAttachmentFileData& entry = Live(AttachIdx);
  if (!entry.Spooled() && (entry.Filled() || entry.FileSize <= kAttachmentSpoolThreshold)) {
    entry.SaveToFile(FileName);
    return;
  }
  platform::TFileStream file(FileName, platform::fmCreate);
  SaveAttachmentDataToStream(AttachIdx, file);
}

void TAttachmentList::SaveAttachmentDataToFile(const std::string& AttachName,
                                               const std::string& FileName) {
  SaveAttachmentDataToFile(GetAttachmentIndex(AttachName), FileName);
}

std::string TAttachmentList::GetStringData(const std::string& ARetrievalString) {
  return fDB.GetAttachmentData(ARetrievalString);
}

void TAttachmentList::SaveChanges() { fDB.SaveAttachmentChanges(*this); }

void TAttachmentList::ChangesStored(const std::vector<int32_t>& NewIDs) {
  std::vector<TAttachmentFileData*> added;
  for (const auto& entry : fAttachmentArray)
    if (entry->RetrievalString().empty() && IsSaved(*entry)) added.push_back(entry.get());
  // Checked before the first change, so a wrong count leaves the list as it was.
  if (added.size() != NewIDs.size())
    throw Exception("The save stored " + std::to_string(NewIDs.size()) + " new files of " +
                    std::to_string(added.size()));
  // IDs are matched by position: with new entries at 1 and 3, the IDs 40 and 41 go to them in that
  // order. The new entries were gathered first because a retrieval string makes an entry count as
  // stored.
  for (size_t i = 0; i < added.size(); ++i) added[i]->SetRetrievalString(std::to_string(NewIDs[i]));
  for (const auto& entry : fAttachmentArray) {
    entry->KeepAsStored();
    entry->Replaced = false;
  }
  fDeletedArray.clear();
}

// The pointers are borrowed. Adding or deleting entries keeps them valid, as only the owning
// pointers move, but ChangesStored destroys the deleted entries.
std::vector<const TAttachmentFileData*> TAttachmentList::ChangedEntries() const {
  std::vector<const TAttachmentFileData*> changed;
  for (int32_t i = 0; i < GetTotalAttachmentCount(); ++i)
    if (IsSaved(getAttachment(i))) changed.push_back(&getAttachment(i));
  return changed;
}

// A file added and deleted again before any save has no retrieval string and is not carried; a
// stored one that was deleted is. A stored live entry needs the Replaced mark or changed content.
bool TAttachmentList::IsSaved(const TAttachmentFileData& entry) {
  const bool stored = !entry.RetrievalString().empty();
  // A new or replaced file is saved even when it is empty (its content then
  // equals the empty backup); a deleted one only when it was ever stored.
  return entry.Null() ? stored : (entry.Replaced || entry.Changed() || (!stored && entry.Filled()));
}

}  // namespace kov::database
