#pragma once

// Picture objects as the object stream knows them: each holds the bytes of one
// picture (a BMP, ICO or metafile image) and writes and reads that image as its
// data form. Nothing here decodes or draws the image.

#include <cstdint>
#include <vector>

#include "containers/objlib/objlib_object.h"
#include "platform/stream.h"

namespace kov::containers {

class TGraphic : public TObject {
  KOV_OBJLIB_CLASS()
 public:
  // Writes the image from the stream's position on.
  virtual void WriteData(platform::TStream& Stream) const;
  // Takes the rest of the stream from its position on as the image.
  virtual void ReadData(platform::TStream& Stream);

  void LoadFromBytes(std::vector<uint8_t> Bytes) { FData = std::move(Bytes); }
  const std::vector<uint8_t>& Bytes() const { return FData; }
  bool Empty() const { return FData.empty(); }

 protected:
  TGraphic() = default;

 private:
  std::vector<uint8_t> FData;
};

class TBitmap : public TGraphic {
  KOV_OBJLIB_CLASS()
};

class TIcon : public TGraphic {
  KOV_OBJLIB_CLASS()
};

class TMetafile : public TGraphic {
  KOV_OBJLIB_CLASS()
};

}  // namespace kov::containers
