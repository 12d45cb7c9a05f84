#include "core/objects/streamable.h"

#include <algorithm>

#include "core/stream/stream_version.h"
#include "core/stream/structure_hash.h"
#include "core/stream/value_encoding.h"

namespace kov::core {

namespace {

// The string list's object flag exists from this version on.
constexpr int32_t kObjectFlagVersion = 73;

void WriteCount(size_t count, TStream& stream) {
  if (count > static_cast<size_t>(INT32_MAX)) throw EWriteError();
  writeIntToStream(static_cast<int32_t>(count), stream);
}

// A count read from the stream, refused when negative or when `minBytes`
// per item would run past the end of the stream.
void CheckCount(int32_t count, int64_t minBytes, TStream& stream, const char* what) {
  if (count < 0)
    throw EStreamEncodingError(std::string("Invalid ") + what + " count " + std::to_string(count));
  if (int64_t{count} * minBytes > stream.Remaining())
    throw EReadError(std::string("Stream read error: a ") + what + " count of " +
                     std::to_string(count) + " exceeds the rest of the stream");
}

// Lists of objects whose binary form is empty carry no byte per object, so
// their count is bounded by this instead of by the rest of the stream.
constexpr int32_t kMaxEmptyFormListCount = 1 << 20;

// True when a fresh object of the class writes an empty binary form (or the
// class cannot tell), so that an object of it may take no bytes at all.
bool MayStreamEmpty(CFactoryMadeClass AClass) {
  try {
    std::unique_ptr<TStreamableObject> probe = AClass->Create();
    TMemoryStream form;
    probe->WriteToStream(form);
    return form.Size() == 0;
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

// ---------------------------------------------------------------- TStreamableObject

CFactoryMadeClass TStreamableObject::ClassType() const {
  return StreamableClassOf<TStreamableObject>();
}

int32_t TStreamableObject::GetHashVal(uint32_t CP) {
  THashStream hashStream(GetStructureVersion(), CP);
  WriteToStream(hashStream);
  return hashStream.HashVal();
}

void TStreamableObject::WriteToStream(TStream&) {}
void TStreamableObject::ReadFromStream(TStream&) {}

const TPropertyTable& TStreamableObject::ClassProperties() {
  static const TPropertyTable table =
      TPropertyTableBuilder<TStreamableObject>(nullptr)
          .Integer("SavedID", &TStreamableObject::SavedID, &TStreamableObject::SetSavedID)
          .Boolean("Saved", &TStreamableObject::Saved, &TStreamableObject::SetSaved)
          .Integer("StructureVersion", &TStreamableObject::GetStructureVersion)
          .Build();
  return table;
}

std::unique_ptr<TStreamableObject> TStreamableObject::Create(CFactoryMadeClass AClass,
                                                             TStream& AStream) {
  std::unique_ptr<TStreamableObject> object = AClass->Create();
  object->ReadFromStream(AStream);
  return object;
}

std::unique_ptr<TStreamableObject> TStreamableObject::Create(CFactoryMadeClass AClass,
                                                             TObjStreamer& ObjStreamer,
                                                             int32_t ID) {
  std::unique_ptr<TStreamableObject> object = AClass->Create();
  ObjStreamer.LoadObject(ID, *object);
  return object;
}

// ---------------------------------------------------------------- TObjStreamer

int32_t TObjStreamer::SaveObject(TStreamableObject&, bool) { throw EAbstractError(); }
void TObjStreamer::LoadObject(int32_t, TStreamableObject&) { throw EAbstractError(); }
void TObjStreamer::DeleteObject(int32_t) { throw EAbstractError(); }
std::vector<int32_t> TObjStreamer::GetMatchingIDs(const std::string&,
                                                  const std::vector<RPropertyComparison>&,
                                                  int32_t) {
  throw EAbstractError();
}
std::vector<std::unique_ptr<TStreamableObject>> TObjStreamer::CreateMatchingObjects(
    const std::string&, const std::vector<RPropertyComparison>&, int32_t) {
  throw EAbstractError();
}

void TObjStreamer::LoadObjects(const std::vector<int32_t>& ObjIDS,
                               const std::vector<TStreamableObject*>& IntoObjs) {
  if (ObjIDS.size() != IntoObjs.size()) throw Exception("Assertion failure");
  for (size_t i = 0; i < ObjIDS.size(); ++i) LoadObject(ObjIDS[i], *IntoObjs[i]);
}

// ---------------------------------------------------------------- lists

void ListToStream(TStream& AStream, const std::vector<TStreamableObject*>& AList) {
  WriteCount(AList.size(), AStream);
  for (TStreamableObject* object : AList) object->WriteToStream(AStream);
}

void FilteredListToStream(TStream& AStream, const std::vector<TStreamableObject*>& AList,
                          const Callback<bool(TStreamableObject&)>& AIncludeFn) {
  size_t count = 0;
  for (TStreamableObject* object : AList)
    if (AIncludeFn(*object)) ++count;
  WriteCount(count, AStream);
  for (TStreamableObject* object : AList)
    if (AIncludeFn(*object)) object->WriteToStream(AStream);
}

void StreamToList(TStream& AStream, std::vector<std::unique_ptr<TStreamableObject>>& AList,
                  CFactoryMadeClass ObjectClass) {
  const int32_t count = ReadIntFromStream(AStream);
  // A class whose objects may have an empty binary form (a fresh object
  // writes nothing) needs no byte per object; others need at least one.
  const int64_t minBytes = MayStreamEmpty(ObjectClass) ? 0 : 1;
  CheckCount(count, minBytes, AStream, "list");
  if (minBytes == 0 && count > kMaxEmptyFormListCount)
    throw EReadError("Stream read error: a list count of " + std::to_string(count) +
                     " exceeds what a list of objects holds");
  // Room grows with what was read, not with what the stream claims.
  AList.reserve(AList.size() +
                static_cast<size_t>(std::min<int64_t>(count, AStream.Remaining() + 1)));
  for (int32_t i = 0; i < count; ++i)
    AList.push_back(TStreamableObject::Create(ObjectClass, AStream));
}

TStringListObject AsListObject(std::shared_ptr<TStreamableObject> object) {
  // Stored as the base pointer, so ListObjectAt can cast it back whatever
  // the object's class.
  return std::static_pointer_cast<void>(std::move(object));
}

TStreamableObject* ListObjectAt(const TStringList& AStrings, int32_t index) {
  return static_cast<TStreamableObject*>(AStrings.GetObject(index).get());
}

void StringsToStream(TStream& AStream, const TStringList* AStrings, bool WriteObjects,
                     const std::string& PrefixString) {
  const int32_t count = AStrings ? AStrings->Count() : 0;
  writeIntToStream(count, AStream);
  const bool flags = StructureVersionOf(AStream) >= kObjectFlagVersion;
  for (int32_t i = 0; i < count; ++i) {
    const std::string& s = AStrings->Get(i);
    if (!WriteObjects) {
      writeStringToStream(s, AStream);
      if (flags) writeByteToStream(0, AStream);
      continue;
    }
    writeStringToStream(PrefixString + s, AStream);
    TStreamableObject* object = ListObjectAt(*AStrings, i);
    if (flags) writeByteToStream(object ? 1 : 0, AStream);
    if (object) object->WriteToStream(AStream);
  }
}

void StreamToStrings(TStream& AStream, TStringList& AStrings, CFactoryMadeClass ObjectClass) {
  // A count that cannot be read is an empty list.
  const int32_t count = AStream.Remaining() < 4 ? 0 : ReadIntFromStream(AStream);
  // Every entry takes at least its string's count.
  CheckCount(count, 4, AStream, "string list");
  const bool flags = StructureVersionOf(AStream) >= kObjectFlagVersion;
  for (int32_t i = 0; i < count; ++i) {
    std::string s = ReadStringFromStream(AStream);
    const uint8_t flag = flags ? ReadByteFromStream(AStream) : 1;
    if (flag == 1 && ObjectClass) {
      std::shared_ptr<TStreamableObject> object = TStreamableObject::Create(ObjectClass, AStream);
      AStrings.AddObject(s, AsListObject(std::move(object)));
      continue;
    }
    // Without a class the object's bytes cannot be skipped: every later entry
    // would be read from the middle of them.
    if (flag == 1 && flags)
      throw EStreamEncodingError("Cannot read the object of string list entry \"" + s +
                                 "\" without its class");
    AStrings.Add(s);
  }
}

// ---------------------------------------------------------------- files

void SaveStringToUTF8File(const std::string& AStr, const std::string& AFileName, bool IncludeBOM) {
  TFileStream file(AFileName, fmCreate);
  if (IncludeBOM) file.WriteBuffer(UTF8BOM, sizeof UTF8BOM);
  file.WriteBuffer(AStr.data(), static_cast<int64_t>(AStr.size()));
}

}  // namespace kov::core
