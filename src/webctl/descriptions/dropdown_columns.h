#pragma once

#include <string>

#include "gateway/outputter/structured_outputter.h"

namespace kov::gateway {
class TGetDbData;
}  // namespace kov::gateway
namespace kov::schema {
class TTableInfo;
}  // namespace kov::schema

// The columns of a look-up drop-down as node-tree nodes, which the field
// control descriptions append to a field's "comp": "type" ctMultiCol,
// "cols" of "col" (table, field, descr, width) and the fill flag. A table's
// own drop-down fields (schema) win over the fixed layouts of RES, JOB and
// CLT.
namespace kov::webctl {

// "cols" from the table's own drop-down fields (a field path's link name
// dropped, the settings' drop-down replacement applied), then "usefillsql"
// true.
gateway::ARNode GetDropDownFieldsAsRNodes(const schema::TTableInfo& ATableInfo);

// The node lists of RES, JOB and CLT: the table's own drop-down fields when
// it has them, else the fixed layout. Raise when the schema lacks the table.
gateway::ARNode GetResComboAsRNodes(gateway::TGetDbData& ADbData);
gateway::ARNode GetJobComboAsRNodes(gateway::TGetDbData& ADbData);
gateway::ARNode GetCltComboAsRNodes(gateway::TGetDbData& ADbData);

// The node list of a drop-down over ATable showing AField: the fixed
// layouts for "RES", "JOB" and "CLT"; the table's own drop-down fields; one
// column of AField (width 350, "usefieldsql"); or one empty node when the
// schema lacks the table or the table the field.
gateway::ARNode GetDescrDropDownAsRNodes(gateway::TGetDbData& ADbData, const std::string& ATable,
                                         const std::string& AField);

}  // namespace kov::webctl
