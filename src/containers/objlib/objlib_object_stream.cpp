/*
 * Turns an object into a record on a byte stream, and a record back into a new object. Both
 * directions find the class's registry entry by name and hand the body to the procedure for the
 * record's version. Nested calls share one writer or reader and count themselves in FNestedLevel.
 * The outermost call creates that helper and LeaveLevel drops it, so a call that has raised the
 * level must lower it exactly once, on failure too.
 */
#include "containers/objlib/objlib_object_stream.h"

#include <cstring>

#include "containers/objlib/objlib_errors.h"
#include "containers/objlib/objlib_registry.h"
#include "platform/files/file_stream.h"

namespace kov::containers {

KOV_OBJLIB_DEFINE_ABSTRACT_CLASS(TObjectStream, TObject)

TObjectStream::TObjectStream(std::unique_ptr<TStream> Stream)
    : FStream(Stream.get()), FOwnedStream(std::move(Stream)) {}

TObjectStream::TObjectStream(TStream& Stream) : FStream(&Stream) {}

std::unique_ptr<TObjectStream> TObjectStream::CreateFromFile(const std::string& FileName,
                                                             uint16_t Mode) {
  return std::make_unique<TObjectStream>(std::make_unique<platform::TFileStream>(FileName, Mode));
}

TObjectStream::~TObjectStream() {
  FWriter.reset();
  FReader.reset();
}

// FStream stays set on both paths, so the object goes on using the same byte stream; only who
// deletes it changes.
void TObjectStream::SetFreeStreamOnDestroy(bool Value) {
  if (Value && FOwnedStream == nullptr) {
    FOwnedStream.reset(FStream);
  } else if (!Value && FOwnedStream != nullptr) {
    (void)FOwnedStream.release();
  }
}

void TObjectStream::LeaveLevel(bool flushWriter) {
  if (--FNestedLevel > 0) return;
  FNestedLevel = 0;
  // Taken out of the members first, so a throw below still destroys both and the next outermost
  // call starts afresh.
  std::unique_ptr<TObjectWriter> writer = std::move(FWriter);
  std::unique_ptr<TObjectReader> reader = std::move(FReader);
  if (reader != nullptr) reader->ReturnUnusedBytes();
  if (writer != nullptr && flushWriter) writer->FlushBuffer();
}

void TObjectStream::WriteObject(TObject* Obj) {
  if (Obj == nullptr) RaiseInvalidObjectType();
  TStreamableInterface& entry = GetStreamableInterface(Obj->ClassName());
  if (FNestedLevel == 0 || FWriter == nullptr) FWriter = std::make_unique<TObjectWriter>(*this);
  ++FNestedLevel;
  try {
    TObjectWriter& writer = *FWriter;
    const uint16_t version = entry.DefaultWriteProcVersion();
    writer.Write(kObjectSignature, 4);
    writer.WriteString(entry.RegisteredClassName());
    // Low byte first: version 258 is written as 2, 1.
    const uint8_t versionBytes[2] = {uint8_t(version & 0xFF), uint8_t(version >> 8)};
    writer.Write(versionBytes, 2);
    entry.GetWriteProc(version)(Obj, writer);
  } catch (...) {
    // Bytes already written stay written; the stream can be used again.
    try {
      LeaveLevel(true);
    } catch (...) {
    }
    throw;
  }
  LeaveLevel(true);
}

std::unique_ptr<TObject> TObjectStream::ReadObject() {
  // Tested before the increment: a call at level 255 still enters and makes it 256, and the next
  // nested record is refused.
  if (FNestedLevel >= kMaxObjectNesting) throw EInvalidStreamFormat();
  // A nested record must use the same reader, whose read-ahead may already hold its bytes.
  if (FNestedLevel == 0 || FReader == nullptr) FReader = std::make_unique<TObjectReader>(*this);
  ++FNestedLevel;
  std::unique_ptr<TObject> obj;
  try {
    TObjectReader& reader = *FReader;
    uint8_t signature[4];
    reader.Read(signature, 4);
    if (std::memcmp(signature, kObjectSignature, 4) != 0) throw EInvalidStreamFormat();
    const std::string className = reader.ReadString();
    uint8_t versionBytes[2];
    reader.Read(versionBytes, 2);
    const uint16_t version = uint16_t(versionBytes[0] | (versionBytes[1] << 8));
    TStreamableInterface& entry = GetStreamableInterface(className);
    obj = entry.RegisteredClass()->CreateInstance();
    entry.GetReadProc(version)(obj.get(), reader);
  } catch (...) {
    obj.reset();
    try {
      LeaveLevel(false);
    } catch (...) {
    }
    throw;
  }
  LeaveLevel(false);
  return obj;
}

}  // namespace kov::containers
