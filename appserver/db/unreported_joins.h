#pragma once

// SQLite (3.40 among others) does not tell the authorizer about the columns
// a NATURAL join or a USING clause compares or merges, nor even about the
// table joined, so a client statement could reach a stored table past the
// connection's secured views through them and the authorizer would never
// see the read. Client statements therefore may not use either: the
// server's own generator writes every join with ON.
//
// The statement is read as SQLite's tokenizer reads it: string literals,
// quoted names, comments and parameters are not words. A parameter in the
// bracketed form "$name(...)" (also with ":", "@" or "#") takes quotes,
// brackets and comment marks into its name, which would hide the rest of
// the statement from a reader that took them for what they look like; the
// generator never writes one, so a statement with one is refused too.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kov::appserver {

// The position after the quoted run of the statement that starts at i with
// its opening quote and ends with `close` (a doubled closing quote stays
// inside the run, except for "]"); the statement's end when it is not
// closed.
size_t SqlQuotedRunEnd(std::string_view sql, size_t i, char close);

// Whether SQLite reads the character as part of an identifier: letters,
// digits, "_", "$" and every byte of a multi-byte character.
bool IsSqlNameChar(char c);

// Why the statement may not run, as the end of "The query may not ...":
// "join with NATURAL" or "join with USING" for the first of the words that
// it uses as a keyword, or "use the bracketed parameter NAME(" for such a
// parameter; nothing when it uses none of them.
std::optional<std::string> UnreportedJoinRefusal(std::string_view sql);

// Whether the statement uses REPLACE as a conflict resolution (REPLACE
// INTO, INSERT OR REPLACE, UPDATE OR REPLACE, ON CONFLICT REPLACE), read as
// above. Such a statement deletes each row it collides with and writes a new
// one, which SQLite reports to the authorizer as an insert or an update
// only: the rows deleted pass unseen.
bool UsesReplaceResolution(std::string_view sql);

}  // namespace kov::appserver
