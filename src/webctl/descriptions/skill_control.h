#pragma once

#include <cstdint>
#include <string>

#include "gateway/outputter/structured_outputter.h"

namespace kov::database {
class TAttributeCollection;
}  // namespace kov::database

// The input control of one field of a skill attribute, described for the
// browser's skill dialogs in the vocabulary of the field controls: a
// combo of the field's rating levels (or True/False), a date, or an edit
// box (marked "isblob" for long texts and documents).
namespace kov::webctl {

// The "comp" node for field AFieldID of attribute AAttrID of the catalogue;
// empty when the attribute's class has no such field. With AZQXMode the
// attribute is read by AFieldID and every field of its class that has
// rating levels is described (the first field when none has).
gateway::RNode GetSklControlAsRNode(const database::TAttributeCollection& ACatalogue,
                                    int32_t AAttrID, int32_t AFieldID, bool AZQXMode);
// The same node rendered as the only top node of an XML reply.
std::string GetSklControlAsXml(const database::TAttributeCollection& ACatalogue, int32_t AAttrID,
                               int32_t AFieldID, bool AZQXMode);

}  // namespace kov::webctl
