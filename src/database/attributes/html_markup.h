#pragma once

// An attribute blob (a CV, a certificate, a note kept in AVB) as a complete
// HTML page for the browser, with the user's search terms highlighted:
// text files escaped and broken into lines, HTML files sanitised and
// wrapped, PDF files embedded with a PDF search fragment, and other files
// through their stored HTML rendering (HTB), sanitised too. Every page
// carries a restrictive Content-Security-Policy that allows the page's own
// scripts and its load-event script only.

#include <cstdint>
#include <string>

namespace kov::database {

class TQ3Database;

// The attribute blob of the record, set, attribute and field as an HTML
// page, read through the session's queries; empty when there is no such
// blob. A file of another type without a stored rendering gives the
// fallback page kNoHTMLRepresentation.
std::string GetHTMLBlobAttribute(TQ3Database& DB, int32_t TBLID, int32_t SETID, int32_t AttrID,
                                 int32_t FieldID, const std::string& MarkupTxt);

// The script of the page's load event: one highlighting call per search
// term. The terms are the comma text's items (blanks separate too, unless
// quoted), trimmed, without empty items and lone apostrophes, each
// URL-parameter encoded with its apostrophes replaced by "xxwowaquotexx".
std::string GetOnLoadEvents(const std::string& MarkupTxt);

// "#search=" and the encoded terms separated by blanks; empty without terms.
std::string GetPDFSearchTerm(const std::string& MarkupTxt);

// The Content-Security-Policy of a generated page whose load-event script
// is OnLoad.
std::string BlobPageContentSecurityPolicy(const std::string& OnLoad);

// The fallback page when no rendering of a file exists.
inline constexpr const char* kNoHTMLRepresentation =
    "<html><Body>cannot find HTML representation of the file you are looking for</Body></HTML>";

}  // namespace kov::database
