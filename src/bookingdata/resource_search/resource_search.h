#pragma once

// The resource search: the resources a saved search's selection finds
// (its condition, skill columns, industry-and-specialisation skills,
// skills-document text and escalation entries), those the user may find
// only, at most 101, each with every value the search selected.
//
// Thread safety: each call touches only its arguments; the gateway is the
// request thread's.

#include <memory>
#include <vector>

#include "gateway/kvp_types.h"
#include "gateway/models/search_fav.h"
#include "gateway/records/kov_data.h"

namespace kov::gateway {
class TGetDbData;
}

namespace kov::bookingdata {

// The rows the search reaches, each its resource's id and name and one
// field per column (name, type, value; null as empty text). The
// selection's SearchString is SQL text that the calling code built (from a
// saved search through GetSelectionFields, never a browser's text); the
// industry-and-specialisation skills' operators must be comparisons and
// their values are numbers or bound texts; the document text is bound.
// Columns of the settings' search fields and of the escalation entries are
// those the user may read. Empty when the gateway is not connected;
// failures come back with the gateway's message wording.
std::vector<std::unique_ptr<gateway::TResourceData>> GetResources(
    gateway::TGetDbData& AGateway, const gateway::TSelectionFields& ASelFields,
    const std::vector<gateway::TEscData>& AEscFields);

}  // namespace kov::bookingdata
