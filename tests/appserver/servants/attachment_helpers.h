#pragma once

// What the attachment tests do to a list: add bytes under a name and read
// an entry's content back as a caller does, and bytes to add.

#include <cstdint>
#include <random>
#include <string>

#include "containers/objlib/objlib_memory_stream.h"
#include "database/attachments/attachment_list.h"

namespace kov::appserver::datapath_test {

// Random bytes, the same for the same seed.
inline std::string Bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

inline void Add(database::TAttachmentList& list, const std::string& name, const std::string& bytes) {
  containers::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  list.AddReplaceAttachment(name, &stream);
}

// The entry's content as a caller writes it out (fetched on first use).
inline std::string ContentOf(database::TAttachmentList& list, const std::string& name) {
  containers::TMemoryStream out;
  list.SaveAttachmentDataToStream(name, out);
  std::string bytes(static_cast<size_t>(out.Size()), '\0');
  out.SetPosition(0);
  out.ReadBuffer(bytes.data(), out.Size());
  return bytes;
}

}  // namespace kov::appserver::datapath_test
