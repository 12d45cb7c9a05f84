// libFuzzer target for the object stream's reader.
// Every failure must be one of the system's exceptions; a crash, an over-read or
// a leak is a finding. Each object read is written back and read again.
// Built for libFuzzer by scripts/build-fuzz.sh; the test run replays the
// seeds in corpus/objlib_object_stream_fuzz/.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "containers/objlib/objlib_object_stream.h"
#include "platform/exception.h"

namespace objlib_object_stream_fuzz {

using namespace kov::containers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream input;
  input.Write(data, static_cast<int64_t>(size));
  input.SetPosition(0);
  TObjectStream os(input);
  for (int i = 0; i < 8 && !os.EndOfStream(); ++i) {
    std::unique_ptr<TObject> obj;
    try {
      obj = os.ReadObject();
    } catch (const kov::Exception&) {
      return 0;
    }
    if (os.NestedLevel() != 0) std::abort();
    TMemoryStream copy;
    TObjectStream out(copy);
    try {
      out.WriteObject(obj.get());
    } catch (const kov::Exception&) {
      continue;  // an element class or compare function that cannot be written back
    }
    copy.SetPosition(0);
    std::unique_ptr<TObject> again = out.ReadObject();
    if (again->ClassName() != obj->ClassName()) std::abort();
  }
  return 0;
}

}  // namespace objlib_object_stream_fuzz
