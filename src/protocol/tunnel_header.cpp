/*
 * Converts the tunnel's header, its error text and its end notice to and from their bytes. An
 * error text directly follows the header, so AppendTunnelHeader has to run first on an empty body.
 * The readers check the length before they index into the response.
 */
#include "protocol/tunnel_header.h"

#include <cstring>

#include "platform/utf16.h"
#include "protocol/protocol_errors.h"

namespace kov::protocol {

namespace {

// Low byte first, whatever the machine's byte order: 258 becomes 02 01 00 00.
void AppendInt32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

// Checks no bounds: the caller makes sure that four bytes exist from `at` on.
uint32_t Int32At(std::string_view data, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<uint8_t>(data[at + static_cast<size_t>(i)]);
  return value;
}

}  // namespace

// The order fixes the offsets ReadTunnelHeader uses: three int32 fill bytes 0 to 11, the handle
// starts at 12, and the type and error follow at 44 and 45, so the handle must be 32 bytes.
void AppendTunnelHeader(std::string& body, const TClientPassedCmndMessage& header) {
  AppendInt32(body, static_cast<uint32_t>(header.Length));
  AppendInt32(body, static_cast<uint32_t>(header.StreamVersion));
  AppendInt32(body, header.ClientAuthenticationID);
  body.append(reinterpret_cast<const char*>(header.ClientHandle.data()), header.ClientHandle.size());
  body.push_back(static_cast<char>(header.CPCmndType));
  body.push_back(static_cast<char>(header.Error));
  body.append(2, '\0');
}

TClientPassedCmndMessage ReadTunnelHeader(std::string_view body) {
  if (body.size() < static_cast<size_t>(TunnelHeaderSize))
    throw EMessageFormatError("The tunnel response is shorter than its header (" +
                              std::to_string(body.size()) + " bytes)");
  TClientPassedCmndMessage header;
  header.Length = static_cast<int32_t>(Int32At(body, 0));
  header.StreamVersion = static_cast<int32_t>(Int32At(body, 4));
  header.ClientAuthenticationID = Int32At(body, 8);
  std::memcpy(header.ClientHandle.data(), body.data() + 12, header.ClientHandle.size());
  header.CPCmndType = static_cast<uint8_t>(body[44]);
  header.Error = static_cast<uint8_t>(body[45]);
  return header;
}

// The count is in UTF-16 units, not bytes or characters: a character outside the basic plane
// counts as two.
void AppendTunnelErrorText(std::string& body, const std::string& text) {
  const std::u16string units = ToUtf16(text);
  AppendInt32(body, static_cast<uint32_t>(units.size()));
  for (char16_t unit : units) {
    body.push_back(static_cast<char>(unit & 0xFF));
    body.push_back(static_cast<char>(unit >> 8));
  }
}

std::string ReadTunnelErrorText(std::string_view body) {
  const size_t at = TunnelHeaderSize;
  // A response that ends before the count has no text, which is no error; a zero or negative count
  // is treated likewise.
  if (body.size() < at + 4) return std::string();
  const int32_t count = static_cast<int32_t>(Int32At(body, at));
  if (count <= 0) return std::string();
  // Dividing the room avoids doubling a count that came from the wire. With 10 bytes after the
  // count, 5 units pass and 6 raise.
  if (static_cast<size_t>(count) > (body.size() - at - 4) / 2)
    throw EMessageFormatError("The tunnel's error text runs past the response");
  std::u16string units(static_cast<size_t>(count), u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    const size_t p = at + 4 + 2 * i;
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(body[p]) |
                                     (static_cast<uint8_t>(body[p + 1]) << 8));
  }
  return FromUtf16(units);
}

void WriteTunnelEndNotice(TCommandStream& notice) {
  notice.Clear();
  notice.SetCommandType(ctDestructor);
  notice.SetObjectAddress(0);
  notice.FillInLength();
}

// All three conditions are needed: a destructor message that names an object or carries parameters
// is not the notice.
bool IsTunnelEndNotice(const TCommandStream& notice) {
  return notice.CommandType() == ctDestructor && notice.ObjectAddress() == 0 &&
         notice.MessageSize() == CommandHeaderSize;
}

}  // namespace kov::protocol
