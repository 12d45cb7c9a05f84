#pragma once

// The creation parameters, requests and replies of TDistIniFile, a server
// INI file read remotely, shared by the portal
// (src/appclient/connection/dist_ini_file.cpp) and the servant
// (appserver/servants/dist_ini_file_servant.cpp).

#include <cstdint>
#include <string>

#include "core/text/string_list.h"
#include "protocol/remote_classes.h"

namespace kov::protocol {

class TCommandStream;

// Sent after the class name when the object is made: the file's name in
// the server's configuration folder.
struct TDistIniFileCreation {
  std::string fileName;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 1: a section's "name=value" lines.
struct TReadIniSectionRequest {
  static constexpr int32_t kCommand = cmReadSection;
  std::string section;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TReadIniSectionReply {
  core::TStringList lines;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 2: a key's integer, or the fallback.
struct TReadIniIntegerRequest {
  static constexpr int32_t kCommand = cmReadInteger;
  std::string section;
  std::string key;
  int32_t fallback = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TReadIniIntegerReply {
  int32_t value = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

}  // namespace kov::protocol
