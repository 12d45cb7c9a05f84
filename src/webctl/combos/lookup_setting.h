#pragma once

#include <string>

namespace kov::gateway {
class TGetDbData;
}

// What a multi-value combo's look-up setting narrows its rows to. The
// setting travels to the browser as text, so it is never taken as SQL: it
// is a category list, "REPORTCATEGORY" and a parenthesised list of tag ids
// (the documents carrying one of those tags), or the name of a calculated
// field of the table (the rows for which it answers 'Y').
namespace kov::webctl {

// The condition the setting stands for; empty for an empty setting, a list
// without a whole number, or a name that is no calculated field of the
// table (unknown names, stored fields). Only digits, commas and names as
// the schema spells them reach the condition.
std::string LookupSettingCondition(gateway::TGetDbData& gateway, const std::string& table,
                                   const std::string& setting);

}  // namespace kov::webctl
