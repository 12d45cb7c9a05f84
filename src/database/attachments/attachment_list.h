#pragma once

// The files attached to one record (table ATT, one row per file, the bytes
// in ATT_VALUE). The session reads a record's list without the files'
// contents; an entry fetches its content from the session the first time
// it is written out. The caller adds, replaces and deletes files in memory
// and then saves the list's changes through the session's driver.
//
//   std::unique_ptr<TAttachmentList> list = session.GetAttachmentList("RES", 7);
//   list->AddReplaceAttachment("C:\\cv\\cv.doc", &stream);
//   list->DeleteAttachment("old.txt");
//   list->SaveChanges();

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/stream/file_blob.h"
#include "core/time/date_time.h"
#include "platform/exception.h"

namespace kov::core {
class TStringList;
}
namespace kov::platform {
class TStream;
class TTempFileStream;
}

namespace kov::database {

class TQ3Database;

// Files larger than this are not kept in memory: an added one waits in a
// temporary file for its save, and a stored one is written out straight
// from the database to the caller's stream, piece by piece.
inline constexpr int64_t kAttachmentSpoolThreshold = 1024 * 1024;

// The ATT_ID a retrieval string holds: a whole decimal number; none for
// any other text (a file not stored yet has an empty one).
std::optional<int32_t> StoredAttachmentNumber(const std::string& RetrievalString);
class TAttachmentList;

// A file name no attachment may carry.
class EAttachmentName : public Exception {
 public:
  KOV_ERROR_NAME("EAttachmentName")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// Raises EAttachmentName for a name that is no plain file name: empty, "."
// or "..", or holding a control character (the name is stored as it is
// and later becomes a file name on the user's disk).
void RequireAttachmentName(const std::string& name);

// A position outside a list's entries.
class EAttachmentIndex : public Exception {
 public:
  KOV_ERROR_NAME("EAttachmentIndex")
  KOV_ERROR_CATEGORY(kNotFound)
  using Exception::Exception;
};

// One attached file: the blob (its name, content, the stored ATT_ID as its
// retrieval string, deleted as null) and who changed it when.
// Not thread-safe: one thread at a time, its list's.
class TAttachmentFileData : public core::TBlobFileData {
 public:
  // Not deleted, changed now by the session's user.
  explicit TAttachmentFileData(TAttachmentList& AL);
  ~TAttachmentFileData() override;

  // Whether the content waits in a temporary file instead of the data
  // string (a large file added to the list).
  bool Spooled() const { return fSpool != nullptr; }
  // The content's size, wherever it is kept.
  int64_t ContentSize() const;
  // Hands the content to `write` in pieces of at most pieceSize bytes, in
  // order.
  void ForEachPiece(int64_t pieceSize, const std::function<void(const char*, int64_t)>& write) const;
  // The content becomes the spool's bytes; none: the data string again.
  void SetSpool(std::unique_ptr<platform::TTempFileStream> spool);

  std::string UpdatedBy;
  core::TDateTime UpdatedOn = 0;
  int32_t FileSize = 0;
  // Given new content by AddReplaceAttachment: saved even when the content
  // equals what was fetched, or was never fetched (an empty file replacing
  // a stored one looks unchanged by content alone).
  bool Replaced = false;

 private:
  std::unique_ptr<platform::TTempFileStream> fSpool;
};

// Not thread-safe: one thread at a time, with its session.
class TAttachmentList : public core::TBlobDataProvider {
 public:
  // An empty list of the record (ID -1: not stored yet).
  TAttachmentList(TQ3Database& DB, int32_t ID, const std::string& Tbl);
  ~TAttachmentList() override;
  TAttachmentList(const TAttachmentList&) = delete;
  TAttachmentList& operator=(const TAttachmentList&) = delete;

  const std::string& Tbl() const { return fTblName; }
  void SetTbl(const std::string& Value) { fTblName = Value; }
  int32_t ID() const { return fID; }
  void SetID(int32_t aid) { fID = aid; }
  TQ3Database& DB() const { return fDB; }

  // Live entries, then live plus the deleted ones.
  int32_t GetAttachmentCount() const { return static_cast<int32_t>(fAttachmentArray.size()); }
  int32_t GetTotalAttachmentCount() const {
    return GetAttachmentCount() + static_cast<int32_t>(fDeletedArray.size());
  }

  // The first live entry whose name equals fileName (ASCII case ignored,
  // folders not stripped); -1 for none.
  int32_t GetAttachmentIndex(const std::string& fileName) const;
  // Adds the file, or replaces the content of the live entry of its name
  // (folders stripped): with a stream, every byte of it; without, the file
  // fileName. Answers the entry's position. A name RequireAttachmentName
  // refuses raises before the list changes. Content larger than
  // kAttachmentSpoolThreshold waits in a temporary file, not in memory.
  int32_t AddReplaceAttachment(const std::string& fileName, platform::TStream* Data);
  // A new empty entry at the end; answers its position.
  int32_t AppendAttachmentList();
  // Marks the live entry deleted and moves it to the deleted entries.
  void DeleteAttachment(int32_t idx);
  // The live entry named by the last part of FileName.
  void DeleteAttachment(const std::string& FileName);
  void DeleteAll();
  // Appends the names of the live entries, in order.
  void GetAttachmentList(core::TStringList& fillStrings) const;
  // The entry at a position, live or deleted; "Invalid Attachmnet Index: n"
  // outside them.
  TAttachmentFileData& getAttachment(int32_t Idx) const;
  TAttachmentFileData& getAttachmentByName(const std::string& FileName) const;
  // Write a live entry's content, fetched first when needed (a stored file
  // larger than kAttachmentSpoolThreshold goes straight from the session to
  // the stream and is not kept); "Invalid Attachment Index: n" outside the
  // live entries.
  void SaveAttachmentDataToStream(int32_t AttachIdx, platform::TStream& AStream);
  void SaveAttachmentDataToStream(const std::string& AttachName, platform::TStream& AStream);
  void SaveAttachmentDataToFile(int32_t AttachIdx, const std::string& FileName);
  void SaveAttachmentDataToFile(const std::string& AttachName, const std::string& FileName);

  // The stored content of the attachment ATT_ID (the session's).
  std::string GetStringData(const std::string& ARetrievalString) override;
  // Saves the changes through the session's driver.
  void SaveChanges();
  // After a save that stored the changes: the new entries take the stored
  // IDs (NewIDs, in position order, one for each new entry), every saved
  // entry counts as unchanged and the deleted entries are forgotten, so
  // that a second save stores nothing again. A count of IDs other than the
  // new entries' raises, the list unchanged.
  void ChangesStored(const std::vector<int32_t>& NewIDs);

  // The entries a save carries: every deleted one with a stored ID, every
  // new one, every replaced one and every one whose content changed, in
  // position order.
  std::vector<const TAttachmentFileData*> ChangedEntries() const;

 private:
  TAttachmentFileData& Live(int32_t idx) const;
  // Whether a save carries the entry (see ChangedEntries).
  static bool IsSaved(const TAttachmentFileData& entry);

  TQ3Database& fDB;
  int32_t fID;
  std::string fTblName;
  std::vector<std::unique_ptr<TAttachmentFileData>> fAttachmentArray;
  std::vector<std::unique_ptr<TAttachmentFileData>> fDeletedArray;
};

}  // namespace kov::database
