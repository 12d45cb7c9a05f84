/*
 * Stores picture bytes and streams them raw, without a length, so a reader must be given a stream
 * that ends where the picture does.
 */
#include "containers/objlib/objlib_graphics.h"

#include <algorithm>

namespace kov::containers {

KOV_OBJLIB_DEFINE_ABSTRACT_CLASS(TGraphic, TObject)
KOV_OBJLIB_DEFINE_CLASS(TBitmap, TGraphic)
KOV_OBJLIB_DEFINE_CLASS(TIcon, TGraphic)
KOV_OBJLIB_DEFINE_CLASS(TMetafile, TGraphic)

void TGraphic::WriteData(platform::TStream& Stream) const {
  const auto n = static_cast<int64_t>(FData.size());
  if (Stream.Write(FData.data(), n) != n) throw platform::EWriteError();
}

void TGraphic::ReadData(platform::TStream& Stream) {
  // A position past the end counts as an empty picture.
  const int64_t n = std::max<int64_t>(0, Stream.Size() - Stream.Position());
  FData.resize(static_cast<size_t>(n));
  if (Stream.Read(FData.data(), n) != n) throw platform::EReadError();
}

}  // namespace kov::containers
