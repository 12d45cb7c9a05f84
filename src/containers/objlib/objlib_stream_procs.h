#pragma once

// The read and write procedures (version 1) of every class of the object
// library. Each read procedure restores, into a bare instance, exactly the
// fields its write procedure wrote, in the same order.

#include "containers/objlib/objlib_value_io.h"

namespace kov::containers {

class TObject;

// Container head: element class name, then the registered name of the compare function.
void WriteContainer(TObject* Obj, TObjectWriter& Writer);
void ReadContainer(TObject* Obj, TObjectReader& Reader);
// Head, count, then each element as a child record, head to tail.
void WriteNodeContainer(TObject* Obj, TObjectWriter& Writer);
void ReadNodeContainer(TObject* Obj, TObjectReader& Reader);
void WriteList(TObject* Obj, TObjectWriter& Writer);
void ReadList(TObject* Obj, TObjectReader& Reader);
// Head, then the stack's list as a child record.
void WriteStack(TObject* Obj, TObjectWriter& Writer);
void ReadStack(TObject* Obj, TObjectReader& Reader);
// Head, size, capacity, delta, sorted flag, then elements 1 to size.
void WriteArray(TObject* Obj, TObjectWriter& Writer);
void ReadArray(TObject* Obj, TObjectReader& Reader);
// Block size, then the block raw.
void WriteBucket(TObject* Obj, TObjectWriter& Writer);
void ReadBucket(TObject* Obj, TObjectReader& Reader);
// String, whether an object is attached, then that object as a child record.
void WriteStringCombo(TObject* Obj, TObjectWriter& Writer);
void ReadStringCombo(TObject* Obj, TObjectReader& Reader);
// Length (64-bit integer form), then the picture's data form raw.
void WriteGraphic(TObject* Obj, TObjectWriter& Writer);
void ReadGraphic(TObject* Obj, TObjectReader& Reader);
// Size (64-bit integer form), then all the stream's bytes raw.
void WriteMemoryStream(TObject* Obj, TObjectWriter& Writer);
void ReadMemoryStream(TObject* Obj, TObjectReader& Reader);

}  // namespace kov::containers
