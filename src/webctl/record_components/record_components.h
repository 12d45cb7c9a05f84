#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/stream/history_array.h"
#include "gateway/outputter/structured_outputter.h"

namespace kov::gateway {
class TGetDbData;
}  // namespace kov::gateway
namespace kov::schema {
class TFieldInfo;
class TQ3DataSet;
class TTableFieldInfo;
}  // namespace kov::schema

// One record of any table described for the browser's generic details
// dialog: every field the user may read, mandatory fields first, with its
// caption, sizes, value (machine value and display text) and its input
// control (field_control.h).
//
// A link field's description is shown only when the linked record is one
// the user may see, whichever dataset the value comes from (the record's
// own or the dialog's replacement columns); otherwise "val" is empty and
// "id" still names the record.
namespace kov::webctl {

// The "xml" reply (with the declaration) for record AID of ATable: one
// "field" per readable, not hidden stored field (and the settings' diary
// field), narrowed to ALimitToFields when given (an empty list leaves every
// field out). An unknown table gives an empty "xml". Failures other than
// the value formatting propagate.
std::string GetTableComponentsAsXml(gateway::TGetDbData& ADbData, const std::string& ATable,
                                    int32_t AID, bool AViewOnly,
                                    const std::vector<std::string>* ALimitToFields);

// The value pair of one field of the dataset's current record: AID the
// linked record's id (-1 for none), AVal "val" and ADispVal "disp-val"
// (an empty node when there is no display text).
void GetDSVals(gateway::TGetDbData& ADbData, schema::TQ3DataSet& ADS, schema::TFieldInfo& AFieldInfo,
               int32_t& AID, gateway::RNode& AVal, gateway::RNode& ADispVal, bool AIsViewOnly);

// The "history" XML (with the declaration) of a multi-value history.
std::string GetHistoryArrayAsXmlString(const core::THistoryArray& AHistArray,
                                       gateway::TGetDbData& ADbData,
                                       schema::TTableFieldInfo* AFieldInfo);

}  // namespace kov::webctl
