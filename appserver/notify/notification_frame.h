#pragma once

// One push of the notification socket: a kind-3 message carrying the data
// events of one commit (docs/formats.md, "The notification socket").

#include <cstdint>
#include <vector>

namespace kov::database {
class TKODataEventList;
}

namespace kov::appserver {

// The whole message, header included, strings in the Unicode form.
std::vector<uint8_t> EncodeDataEventFrame(database::TKODataEventList& events);

}  // namespace kov::appserver
