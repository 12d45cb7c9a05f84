#pragma once

// Writes registered objects as self-describing records into a byte stream and
// reads them back as new objects. A record is the signature "TPF0", the class
// name as a tagged string, the class version as two raw bytes, and the body that
// the class's write procedure of that version produces; a body may hold child
// records.

#include <cstdint>
#include <memory>
#include <string>

#include "containers/objlib/objlib_memory_stream.h"
#include "containers/objlib/objlib_object.h"
#include "containers/objlib/objlib_value_io.h"
#include "platform/files/file_handle.h"

namespace kov::containers {

using platform::fmCreate;
using platform::fmOpenRead;
using platform::fmOpenReadWrite;
using platform::fmOpenWrite;
using platform::fmShareDenyNone;
using platform::fmShareDenyWrite;
using platform::fmShareExclusive;

inline constexpr uint8_t kObjectSignature[4] = {0x54, 0x50, 0x46, 0x30};
// Records nested deeper than this are refused on reading (EInvalidStreamFormat):
// each level recurses, and crafted input could otherwise exhaust the stack.
inline constexpr int32_t kMaxObjectNesting = 256;

// Not thread-safe: one thread at a time.
class TObjectStream : public TObject {
  KOV_OBJLIB_CLASS()
 public:
  // Owns the byte stream (FreeStreamOnDestroy is true).
  explicit TObjectStream(std::unique_ptr<TStream> Stream);
  // Works on a byte stream the caller keeps (FreeStreamOnDestroy is false).
  explicit TObjectStream(TStream& Stream);
  // Opens the file with a file-open mode (fmCreate, fmOpenRead, ...).
  static std::unique_ptr<TObjectStream> CreateFromFile(const std::string& FileName, uint16_t Mode);
  ~TObjectStream() override;

  // EClassNotRegistered, before any byte is written, for a class without an entry.
  void WriteObject(TObject* Obj);
  std::unique_ptr<TObject> ReadObject();
  void Rewind() { FStream->SetPosition(0); }

  bool EndOfStream() const { return FStream->Position() >= FStream->Size(); }
  bool FreeStreamOnDestroy() const { return FOwnedStream != nullptr; }
  // Switching it off hands the byte stream's lifetime to the caller, who reaches
  // it through Stream(); switching it on makes this object its owner.
  void SetFreeStreamOnDestroy(bool Value);
  TStream& Stream() const { return *FStream; }
  int32_t NestedLevel() const { return FNestedLevel; }

 protected:
  // Ends the outermost call of either direction: the writer's buffer goes to
  // the byte stream, the reader's read-ahead goes back to it.
  void LeaveLevel(bool flushWriter);

  TStream* FStream;
  std::unique_ptr<TStream> FOwnedStream;
  std::unique_ptr<TObjectWriter> FWriter;
  std::unique_ptr<TObjectReader> FReader;
  int32_t FNestedLevel = 0;
};

}  // namespace kov::containers
