#pragma once

// A saved search as the selection XML that the search selections control
// hands to its client object, and the selection XML that the client object
// posts back read into a saved search. The two directions are not mirror
// images: the writer emits what the client needs to show the selection
// (string leaves HTML-encoded, then XML-escaped), the reader takes what the
// client posts (history lists under "val", "val" children under the dates
// of a date range).
// Not thread-safe: both run on the request thread of the session that owns
// the saved search.

#include <string>
#include <string_view>

namespace kov::database {
class TAttributeCollection;
}  // namespace kov::database
namespace kov::schema {
class TTableInfo;
}  // namespace kov::schema
namespace kov::gateway {
class IGetDBData;
class TSearchFav;
}  // namespace kov::gateway

namespace kov::webctl {

// The XML declaration followed by one "selection" element. With
// AAllowEdit false every line is written as locked.
std::string GetXmlFromSearchFav(const gateway::TSearchFav& ASearchFav, bool AAllowEdit);

// Clears the search's lines, date ranges and default views, then fills it
// from the posted XML. Skill fields are resolved through AAttrs, fields of
// key attributes and of lines on the base table through ABaseTable, lines on
// other tables through ADb (each may be null: the type is then left unset).
// XML that does not parse leaves the search cleared and otherwise as it was;
// a date that does not exist raises EConvertError and what was read before
// it stays. A null search does nothing.
void GetSearchFavFromXml(gateway::TSearchFav* ASearchFav, std::string_view AXml,
                         const database::TAttributeCollection* AAttrs,
                         schema::TTableInfo* ABaseTable, gateway::IGetDBData* ADb);

}  // namespace kov::webctl
