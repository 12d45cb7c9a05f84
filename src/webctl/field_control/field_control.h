#pragma once

#include <string>

#include "gateway/outputter/structured_outputter.h"

namespace kov::gateway {
class TGetDbData;
}  // namespace kov::gateway
namespace kov::schema {
class TFieldInfo;
class TTableInfo;
}  // namespace kov::schema

// Which input control the browser's dialogs and search forms show for one
// field of a table, and how it is filled: the node tree "comp" with the
// fields it depends on ("dep"), the control ("type" ctLabel, ctEdit, ctDate,
// ctCheck, ctMultiCol, ctMultiEdit or ctHistEdit, with its table, field and
// drop-down columns), an extra look-up condition and the default value.
//
// A look-up condition ("extquery") never travels as SQL: the client gets
// the key under which the session's gateway keeps it (KeepCondition) and
// sends the key back with its look-ups, so it cannot widen them.
namespace kov::webctl {

// The "comp" node of field AField of ATable for the gateway's user (its
// rights: UserSec). An unknown table gives an empty "comp"; an unknown
// field, or AViewOnly, gives "type" ctLabel alone. ADefaultsTableCondition
// is the calling code's condition on the look-up (never a browser's). Any
// failure is logged and gives an empty "comp".
gateway::RNode GetControlAsRNODE(gateway::TGetDbData& ADbData, const std::string& ATable,
                                 const std::string& AField, bool AIsEdit, bool AViewOnly,
                                 bool AIsMultiSel, const std::string& ADefaultsTableCondition);
// The same node as the only top node of an XML reply, with the declaration.
std::string GetControlAsXml(gateway::TGetDbData& ADbData, const std::string& ATable,
                            const std::string& AField, bool AIsEdit, bool AViewOnly,
                            bool AIsMultiSel, const std::string& ADefaultsTableCondition);

// "driving-fields": the fields whose values the client must watch because
// they drive the calculated fields this field's values feed (of its master
// table for a link field, of its multi-value table for a multi-value field,
// else of its own table), then a stored field's own driving fields.
gateway::RNode GetTableDrivingFieldsAsRNODE(gateway::TGetDbData& ADbData,
                                            schema::TTableInfo* ATableInfo,
                                            schema::TFieldInfo* AFieldInfo);

// "history" with one "hist" (id, name, date) for a history field's default
// text "ID=<id>;DATE=<date>" over the multi-value table ATbl; empty for an
// empty text, and as far as it got when the text cannot be read.
gateway::RNode GetHistEditDefaultRNode(gateway::TGetDbData& ADbData, const std::string& AVal,
                                       const std::string& ATbl);

}  // namespace kov::webctl
