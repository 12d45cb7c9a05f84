#pragma once

// File blobs: the content of a binary attribute or attachment, kept in a
// variant and fetched from the database on demand through a data provider.

#include <string>

#include "core/stream/stream.h"
#include "core/variant/variant.h"

namespace kov::core {

// Fetches blob content; implemented by the database layers.
class TBlobDataProvider {
 public:
  virtual ~TBlobDataProvider() = default;
  virtual std::string GetStringData(const std::string& ARetrievalString) = 0;
};

// Raised by the blob functions ("Not passed a variant blob", a blob that
// cannot be filled).
class EBlobError : public Exception {
 public:
  KOV_ERROR_NAME("EBlobError")
  using Exception::Exception;
};

// Not thread-safe: one thread at a time.
class TBlobFileData : public CustomVariantData {
 public:
  // Null, not filled, empty content; bound to DP when one is given. The
  // provider is not owned and must outlive the data.
  explicit TBlobFileData(TBlobDataProvider* DP = nullptr) : fDataProvider(DP) {}

  // Fetches the content from the provider once; the content becomes the
  // backup too. Without a provider the blob cannot be filled: raises and
  // stays unfilled.
  void Fill();
  // Filled and the content differs from the backup.
  bool Changed() const;
  // The content becomes the backup: once stored, it is no change.
  void KeepAsStored() { fBackUpDataAsString = fDataAsString; }
  // The content becomes every byte of the stream (from position 0); the file
  // name becomes the last path component of FileName.
  void LoadFromStream(TStream& AStream, const std::string& FileName);
  // Fills first when not filled, then writes the content's bytes alone.
  void SaveToStream(TStream& AStream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

  bool Null() const { return fNull; }
  void SetNull(bool value) { fNull = value; }
  const std::string& DataAsString() const { return fDataAsString; }
  void SetDataAsString(std::string value) { fDataAsString = std::move(value); }
  const std::string& FileName() const { return fFileName; }
  void SetFileName(std::string value) { fFileName = std::move(value); }
  bool Filled() const { return fFilled; }
  void SetFilled(bool value) { fFilled = value; }
  const std::string& RetrievalString() const { return fRetrievalString; }
  void SetRetrievalString(std::string value) { fRetrievalString = std::move(value); }
  TBlobDataProvider* DataProvider() const { return fDataProvider; }

 private:
  bool fNull = true;
  std::string fBackUpDataAsString;
  std::string fDataAsString;
  std::string fFileName;
  bool fFilled = false;
  TBlobDataProvider* fDataProvider = nullptr;
  std::string fRetrievalString;
};

// A file's name without its folders ("/" and "\\" both separate them).
std::string LastPathComponent(const std::string& path);

// The type code of file blobs.
TVarType FileBlobTypeVT();

Variant VarBlobCreate(TBlobDataProvider* DataProvider);
Variant VarBlobCreateWithRetrievalString(TBlobDataProvider* DataProvider,
                                         const std::string& RetrievalString,
                                         const std::string& FileName);
bool isBlobVariant(const Variant& aVar);
bool BlobVariantChanged(const Variant& aVar);
// The next three raise "Not passed a variant blob" for another type; a blob
// without data gives the empty name and does nothing.
std::string GetBlobFileName(const Variant& aVar);
void WriteBlobVariantToStream(const Variant& aVar, TStream& Astream);
void LoadBlobVariantFromStream(Variant& aVar, TStream& AStream, const std::string& FileName);

// The blob payload of the variant form: 00 for a null blob, else 01, the
// file name, the filled flag, the raw content (narrow form) and the
// retrieval string.
void WriteBlobVarToStream(const Variant& AVar, TStream& AStream);
Variant ReadBlobVarFromStream(TStream& AStream, TBlobDataProvider* DataProvider);

}  // namespace kov::core
