#pragma once

// The field-metadata nodes the browser's scripts ask for to build edit
// controls, filters and report columns, and the node of a history or linked
// multi-value column's dated values.
//
// Not thread-safe: the outputter and the gateway are the calling thread's.

#include <string>

#include "core/stream/history_array.h"
#include "gateway/outputter/structured_outputter.h"

namespace kov::schema {
class TFieldInfo;
}

namespace kov::gateway {

class TGetDbData;

// The portal names its yes/no flag columns "..._BIT".
bool FieldIsBoolean(const std::string& AFieldName);

// The type name the browser builds a control for: "ftBoolean" (an integer
// "_BIT" column), "ftNumber", "ftDate" or "ftString".
std::string GetStrFieldTypeFromInfo(schema::TFieldInfo& AFieldInfo);

// The "field" node of one column: name, descr, width, type, isdetail,
// masterTable, mandatory, num-chars, hidden, calc, calcAndBool,
// fieldSecurity, datesens, hasdef, ismult, ishist, defval, htbl.
RNode GetFieldInfoXmlNode(IStructuredOutputter& AXml, schema::TFieldInfo& AFieldInfo);

// The user's rights on a column as the browser reads them: "read",
// "insert", "update", "delete" for those held, joined by commas.
std::string FieldSecurityText(schema::TFieldInfo& AFieldInfo);

// The "history" node: one "hist" (id, name, date) per entry, the name the
// description of the id in the column's multi-value table. Empty without a
// column.
RNode GetHistoryArrayAsXml(const core::THistoryArray& AHistArray, IStructuredOutputter& AXml,
                           TGetDbData& ADbData, schema::TFieldInfo* AFieldInfo);

}  // namespace kov::gateway
