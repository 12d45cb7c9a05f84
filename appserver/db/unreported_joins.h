#pragma once

// SQLite (3.40 among others) does not tell the authorizer about the columns
// a NATURAL join or a USING clause compares or merges, so a client statement
// could reach a stored table past the connection's secured views through
// them and the authorizer would never see the read. Client statements
// therefore may not use either: the server's own generator writes every
// join with ON.

#include <optional>
#include <string>
#include <string_view>

namespace kov::appserver {

// The first of the words NATURAL and USING that the statement uses as a
// keyword (outside string literals, quoted names and comments), upper-cased;
// nothing when it uses neither.
std::optional<std::string> UnreportedJoinKeyword(std::string_view sql);

}  // namespace kov::appserver
