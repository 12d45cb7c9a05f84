#pragma once

// Reading what is left of a stream at once, in blocks: a read through
// std::istreambuf_iterator makes calls per byte, which a file of tens of
// kilobytes read at every server start and logon pays for.

#include <istream>
#include <string>

namespace kov::platform {

// The stream's bytes from where it stands to its end; the stream is at its
// end afterwards (eof and fail set).
std::string ReadRemainingBytes(std::istream& in);

}  // namespace kov::platform
