/*
 * Moves the bodies of records between object fields and the stream. The container procedures build
 * on one another: WriteContainer and ReadContainer handle the shared head, and the list, stack and
 * array procedures add their own data and pass elements on as child records. Graphics and memory
 * streams share one form, a length followed by raw bytes. The fields carry no names, so a pair
 * must make its calls in the same order, and a changed layout needs a new version in the registry.
 * ObjLibStreaming does the work on members that are not public.
 */
#include "containers/objlib/objlib_stream_procs.h"

#include <memory>
#include <string>
#include <utility>

#include "containers/objlib/objlib_array.h"
#include "containers/objlib/objlib_buckets.h"
#include "containers/objlib/objlib_errors.h"
#include "containers/objlib/objlib_memory_stream.h"
#include "containers/objlib/objlib_graphics.h"
#include "containers/objlib/objlib_lists.h"
#include "containers/objlib/objlib_registry.h"
#include "containers/objlib/objlib_stack.h"

namespace kov::containers {

struct ObjLibStreaming {
  static void ReadHead(TContainer& c, TObjectReader& reader) {
    c.FObjectType = &GetRegisteredClass(reader.ReadString());
    c.FCompareFunc = GetCompareFunc(reader.ReadString());
    // The elements to come are created by the reader and have no other owner, so the container
    // must free them.
    c.FOwnership = true;
    c.FSize = 0;
  }

  static void WriteElements(TOrderedList& list, TObjectWriter& writer) {
    // Head to tail through the chain, so a circular list is written once round.
    for (TListNode* n = list.Head.get(); n != nullptr; n = n->Next.get()) {
      writer.WriteChildObject(n->Obj.get());
    }
  }

  // Current and Marker could still refer to nodes that ClearChain has freed.
  static void ResetNodeContainer(TNodeContainer& c) {
    c.Current = nullptr;
    c.Marker = nullptr;
  }

  static void ClearChain(TOrderedList& list) {
    list.Head.reset();
    list.Tail = nullptr;
  }

  static void AdoptList(TStack& stack, std::unique_ptr<TUnorderedList> list) {
    stack.List = std::move(list);
  }

  static void ReadArrayShape(TArray& a, TArrayIndex capacity, TArrayIndex delta, bool sorted) {
    a.FCapacity = capacity;
    a.FDelta = delta;
    a.FSorted = sorted;
    a.pObjArray.assign(capacity, nullptr);
  }

  static void AllocateBucket(TBucket& b, uint16_t size) { b.Allocate(size); }

  static void SetStringCombo(TStringCombo& s, std::string str, std::unique_ptr<TObject> obj) {
    s.FStr = std::move(str);
    s.FObj = std::move(obj);
    s.FOwnership = true;
  }
};

namespace {

// A count or size read for a 16-bit field: any other value is corrupt.
uint16_t ReadWord(TObjectReader& reader) {
  const int32_t v = reader.ReadInteger();
  // 65535 passes; 65536 would become 0 in the cast, so it throws, as does -1.
  if (v < 0 || v > 0xFFFF) throw EInvalidValue();
  return static_cast<uint16_t>(v);
}

}  // namespace

void WriteContainer(TObject* Obj, TObjectWriter& Writer) {
  auto* c = CheckedCast<TContainer>(Obj);
  Writer.WriteString(c->ObjectType() != nullptr ? c->ObjectType()->ClassName() : std::string());
  Writer.WriteString(GetCompareFuncName(c->CompareFunc()));
}

void ReadContainer(TObject* Obj, TObjectReader& Reader) {
  ObjLibStreaming::ReadHead(*CheckedCast<TContainer>(Obj), Reader);
}

void WriteNodeContainer(TObject* Obj, TObjectWriter& Writer) {
  auto* list = CheckedCast<TOrderedList>(Obj);
  WriteContainer(Obj, Writer);
  // The reader loops this many times, so the count has to equal the number of nodes WriteElements
  // visits. Otherwise it would take the bytes that follow for a record, or leave a record unread.
  Writer.WriteInteger(list->Size());
  ObjLibStreaming::WriteElements(*list, Writer);
}

// Elements go in through Insert, so the head must be read first: it sets the element class and the
// compare function of the container.
void ReadNodeContainer(TObject* Obj, TObjectReader& Reader) {
  auto* c = CheckedCast<TNodeContainer>(Obj);
  ReadContainer(Obj, Reader);
  const int32_t count = Reader.ReadInteger();
  ObjLibStreaming::ResetNodeContainer(*c);
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TObject> child = Reader.ReadChildObject();
    // The unique_ptr keeps ownership until Insert has returned, so an element is freed if Insert
    // throws.
    c->Insert(child.get());
    child.release();
  }
}

void WriteList(TObject* Obj, TObjectWriter& Writer) { WriteNodeContainer(Obj, Writer); }

void ReadList(TObject* Obj, TObjectReader& Reader) {
  ObjLibStreaming::ClearChain(*CheckedCast<TOrderedList>(Obj));
  ReadNodeContainer(Obj, Reader);
}

void WriteStack(TObject* Obj, TObjectWriter& Writer) {
  auto* stack = CheckedCast<TStack>(Obj);
  WriteContainer(Obj, Writer);
  Writer.WriteChildObject(stack->GetList());
}

void ReadStack(TObject* Obj, TObjectReader& Reader) {
  auto* stack = CheckedCast<TStack>(Obj);
  ReadContainer(Obj, Reader);
  std::unique_ptr<TObject> child = Reader.ReadChildObject();
  // Checked while child still owns the object, so a throw for a wrong class frees it; release() is
  // reached only after the check.
  CheckedCast<TUnorderedList>(child.get());
  ObjLibStreaming::AdoptList(
      *stack, std::unique_ptr<TUnorderedList>(static_cast<TUnorderedList*>(child.release())));
}

void WriteArray(TObject* Obj, TObjectWriter& Writer) {
  auto* a = CheckedCast<TArray>(Obj);
  WriteContainer(Obj, Writer);
  Writer.WriteInteger(a->Size());
  Writer.WriteInteger(a->Capacity());
  Writer.WriteInteger(a->Delta());
  Writer.WriteBoolean(a->Sorted());
  for (int32_t i = 1; i <= a->Size(); ++i) Writer.WriteChildObject(a->GetObj(i));
}

void ReadArray(TObject* Obj, TObjectReader& Reader) {
  auto* a = CheckedCast<TArray>(Obj);
  ReadContainer(Obj, Reader);
  const int32_t count = Reader.ReadInteger();
  const TArrayIndex capacity = ReadWord(Reader);
  const TArrayIndex delta = ReadWord(Reader);
  const bool sorted = Reader.ReadBoolean();
  // The count is not stored; it only sets how many elements are inserted into the shape restored
  // here.
  ObjLibStreaming::ReadArrayShape(*a, capacity, delta, sorted);
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TObject> child = Reader.ReadChildObject();
    a->Insert(child.get());
    child.release();
  }
}

void WriteBucket(TObject* Obj, TObjectWriter& Writer) {
  auto* b = CheckedCast<TBucket>(Obj);
  Writer.WriteInteger(b->DataSize());
  Writer.Write(b->DataPtr(), b->DataSize());
}

void ReadBucket(TObject* Obj, TObjectReader& Reader) {
  auto* b = CheckedCast<TBucket>(Obj);
  const uint16_t size = ReadWord(Reader);
  // Asked before allocating, so a damaged size fails before the bucket is changed.
  Reader.RequireAvailable(size);
  ObjLibStreaming::AllocateBucket(*b, size);
  Reader.Read(b->DataPtr(), size);
}

void WriteStringCombo(TObject* Obj, TObjectWriter& Writer) {
  auto* s = CheckedCast<TStringCombo>(Obj);
  Writer.WriteString(s->Str());
  Writer.WriteBoolean(s->Obj() != nullptr);
  if (s->Obj() != nullptr) Writer.WriteChildObject(s->Obj());
}

// Everything is read into locals first; if the child record fails, the combo is left as it was.
void ReadStringCombo(TObject* Obj, TObjectReader& Reader) {
  auto* s = CheckedCast<TStringCombo>(Obj);
  std::string str = Reader.ReadString();
  std::unique_ptr<TObject> attached;
  if (Reader.ReadBoolean()) attached = Reader.ReadChildObject();
  ObjLibStreaming::SetStringCombo(*s, std::move(str), std::move(attached));
}

namespace {

void WriteBlock(const TMemoryStream& data, TObjectWriter& writer) {
  const auto size = static_cast<int64_t>(data.Bytes().size());
  writer.WriteInt64(size);
  writer.Write(data.Memory(), size);
}

// Reads a length (any integer form, the 64-bit one included) and that many raw bytes.
void ReadBlock(TMemoryStream& data, TObjectReader& reader) {
  const int64_t size = reader.ReadInt64();
  reader.RequireAvailable(size);
  data.SetSize(size);
  reader.Read(data.Memory(), size);
  // ReadGraphic hands this stream straight to ReadData, which has to start at the first byte.
  data.SetPosition(0);
}

}  // namespace

void WriteGraphic(TObject* Obj, TObjectWriter& Writer) {
  auto* g = CheckedCast<TGraphic>(Obj);
  // The length precedes the data in the record, so the picture is first written to memory, where
  // its size becomes known.
  TMemoryStream data;
  g->WriteData(data);
  WriteBlock(data, Writer);
}

void ReadGraphic(TObject* Obj, TObjectReader& Reader) {
  auto* g = CheckedCast<TGraphic>(Obj);
  TMemoryStream data;
  ReadBlock(data, Reader);
  g->ReadData(data);
}

void WriteMemoryStream(TObject* Obj, TObjectWriter& Writer) {
  auto* m = CheckedCast<TMemoryStream>(Obj);
  // Leaves the object's stream at its start. The block does not depend on the position, since
  // WriteBlock takes all the bytes from Memory().
  m->SetPosition(0);
  WriteBlock(*m, Writer);
}

void ReadMemoryStream(TObject* Obj, TObjectReader& Reader) {
  ReadBlock(*CheckedCast<TMemoryStream>(Obj), Reader);
}

}  // namespace kov::containers
