/*
 * Keeps the content of a file in a TBlobFileData object carried by a custom variant, whose type
 * code is registered on first use. Content is fetched from the provider when Fill is first needed,
 * or replaced by LoadFromStream; a backup of the fetched content lets Changed detect a
 * replacement. There are two ways out: SaveToStream fills the blob and writes the bare content,
 * while WriteBlobVarToStream writes the blob's state as it stands, without fetching.
 */
#include "core/stream/file_blob.h"

#include <memory>

#include "core/stream/value_encoding.h"

namespace kov::core {

namespace {

constexpr const char* kNoProviderText =
    "There was no data provider how do you expect me to fill you some thing meaningfull - huh!";

class TBlobVariantType : public StreamableCustomVariantType {
 public:
  bool IsClear(const Variant& value) const override {
    const auto data = std::static_pointer_cast<TBlobFileData>(value.CustomData());
    return !data || data->Null();
  }
  // Text casts give the fixed word "BLOB" and not the content; other targets, and sources that are
  // not blobs, are refused.
  bool CastTo(const Variant& source, TVarType target, Variant& dest) const override {
    if (source.BaseType() != VarType()) return false;
    switch (target) {
      case varOleStr:
        dest = Variant::OleStr("BLOB");
        return true;
      case varString:
        dest = Variant::NarrowStr("BLOB");
        return true;
      case varUString:
        dest = Variant("BLOB");
        return true;
      default:
        return false;
    }
  }
  // The backup is not copied: a copy of filled content counts as changed.
  std::shared_ptr<CustomVariantData> Copy(const CustomVariantData& source) const override {
    const auto& from = static_cast<const TBlobFileData&>(source);
    // The copy points to the same provider, which neither of them owns.
    auto data = std::make_shared<TBlobFileData>(from.DataProvider());
    data->SetFileName(from.FileName());
    data->SetNull(from.Null());
    data->SetDataAsString(from.DataAsString());
    data->SetFilled(from.Filled());
    data->SetRetrievalString(from.RetrievalString());
    return data;
  }
  uint8_t StreamKind() const override { return VSTBlobType; }
  void WritePayload(const Variant& value, TStream& stream) const override {
    WriteBlobVarToStream(value, stream);
  }
  // No provider is at hand here, so a blob that was stored unfilled raises when something later
  // tries to fill it.
  Variant ReadPayload(TStream& stream) const override {
    return ReadBlobVarFromStream(stream, nullptr);
  }
};

// The cast is unchecked: callers must first make sure that the variant is a blob.
std::shared_ptr<TBlobFileData> BlobData(const Variant& v) {
  return std::static_pointer_cast<TBlobFileData>(v.CustomData());
}

void CheckBlob(const Variant& v) {
  if (!isBlobVariant(v)) throw EBlobError("Not passed a variant blob");
}

}  // namespace

std::string LastPathComponent(const std::string& path) {
  // Cuts after the last separator of either kind: "a/b\c.txt" gives "c.txt", and a path ending in
  // a separator gives an empty name.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TVarType FileBlobTypeVT() {
  static const TVarType code = RegisterCustomVariantType(std::make_shared<TBlobVariantType>());
  return code;
}

// ---------------------------------------------------------------- TBlobFileData

void TBlobFileData::Fill() {
  if (fFilled) return;
  // Storing a made-up text as the content would pass it off as the file, so
  // a blob without a provider stays unfilled and the caller is told.
  if (!fDataProvider) throw EBlobError(kNoProviderText);
  // Fetched into a local first, so a provider that throws leaves the blob unfilled and its content
  // untouched.
  std::string data = fDataProvider->GetStringData(fRetrievalString);
  fBackUpDataAsString = data;
  fDataAsString = std::move(data);
  fFilled = true;
}

// Fill makes both texts equal, so this is false until the content is replaced: with the backup
// "old", loading "new" gives true and loading "old" gives false.
bool TBlobFileData::Changed() const { return fFilled && fDataAsString != fBackUpDataAsString; }

void TBlobFileData::LoadFromStream(TStream& AStream, const std::string& FileName) {
  AStream.SetPosition(0);
  const int64_t size = AStream.Size();
  std::string data(static_cast<size_t>(size), '\0');
  AStream.ReadBuffer(data.data(), size);
  // The backup is left alone here, which is what makes loaded content show up as a change.
  fDataAsString = std::move(data);
  fFileName = LastPathComponent(FileName);
  fFilled = true;
  fNull = false;
}

void TBlobFileData::SaveToStream(TStream& AStream) {
  if (!fFilled) Fill();
  AStream.WriteBuffer(fDataAsString.data(), static_cast<int64_t>(fDataAsString.size()));
}

void TBlobFileData::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead);
  LoadFromStream(file, FileName);
}

void TBlobFileData::SaveToFile(const std::string& FileName) {
  // Filling comes before the file is created, because fmCreate replaces an existing file: a failed
  // fetch must not cost the old one.
  if (!fFilled) Fill();
  TFileStream file(FileName, fmCreate);
  SaveToStream(file);
}

// ---------------------------------------------------------------- blob variants

Variant VarBlobCreate(TBlobDataProvider* DataProvider) {
  return Variant::Custom(FileBlobTypeVT(), std::make_shared<TBlobFileData>(DataProvider));
}

Variant VarBlobCreateWithRetrievalString(TBlobDataProvider* DataProvider,
                                         const std::string& RetrievalString,
                                         const std::string& FileName) {
  // Nothing is fetched yet; the retrieval string is kept for the first Fill.
  auto data = std::make_shared<TBlobFileData>(DataProvider);
  data->SetRetrievalString(RetrievalString);
  data->SetFileName(FileName);
  return Variant::Custom(FileBlobTypeVT(), std::move(data));
}

bool isBlobVariant(const Variant& aVar) {
  return !aVar.IsArray() && aVar.BaseType() == FileBlobTypeVT();
}

// Answers false for other variants instead of raising, so it can be asked about any value.
bool BlobVariantChanged(const Variant& aVar) {
  if (!isBlobVariant(aVar)) return false;
  const auto data = BlobData(aVar);
  return data && data->Changed();
}

std::string GetBlobFileName(const Variant& aVar) {
  CheckBlob(aVar);
  const auto data = BlobData(aVar);
  return data ? data->FileName() : std::string();
}

void WriteBlobVariantToStream(const Variant& aVar, TStream& Astream) {
  CheckBlob(aVar);
  // Although the variant is const, saving may fill the data object behind it.
  if (const auto data = BlobData(aVar)) data->SaveToStream(Astream);
}

void LoadBlobVariantFromStream(Variant& aVar, TStream& AStream, const std::string& FileName) {
  CheckBlob(aVar);
  if (const auto data = BlobData(aVar)) data->LoadFromStream(AStream, FileName);
}

void WriteBlobVarToStream(const Variant& AVar, TStream& AStream) {
  if (!isBlobVariant(AVar))
    throw EStreamEncodingError("WriteBlobVarToStream must be passed a blob variant");
  const auto data = BlobData(AVar);
  // A blob without data and a null blob are written alike, as a single byte.
  if (!data || data->Null()) {
    writeByteToStream(0, AStream);
    return;
  }
  writeByteToStream(1, AStream);
  writeStringToStream(data->FileName(), AStream);
  writeBoolToStream(data->Filled(), AStream);
  writeAnsiStringToStream(data->DataAsString(), AStream);
  writeStringToStream(data->RetrievalString(), AStream);
}

Variant ReadBlobVarFromStream(TStream& AStream, TBlobDataProvider* DataProvider) {
  // New data starts out null, so a zero byte needs no further reading. The reads below must keep
  // the order in which WriteBlobVarToStream writes. The backup is not part of the stream, so
  // filled, non-empty content counts as changed after reading.
  auto data = std::make_shared<TBlobFileData>(DataProvider);
  if (ReadByteFromStream(AStream) != 0) {
    data->SetNull(false);
    data->SetFileName(ReadStringFromStream(AStream));
    data->SetFilled(ReadBoolFromStream(AStream));
    data->SetDataAsString(ReadAnsiStringFromStream(AStream));
    data->SetRetrievalString(ReadStringFromStream(AStream));
  }
  return Variant::Custom(FileBlobTypeVT(), std::move(data));
}

}  // namespace kov::core
