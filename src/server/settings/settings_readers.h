#pragma once

#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "server/settings/settings_records.h"

namespace kov::server {

class TSettingsFile;

// The readers and helpers of the settings that other parts call by name.

// Sections <prefix>Sel_1, <prefix>Sel_2, ... up to the first without Name.
void ReadPlnSelections(std::vector<RWebPlannerSelection>& ASels, TSettingsFile& AIniFile,
                       const std::string& ASectionPrefix);
// Field1, Field2, ... of "PlnFilterFields_" + ATable appended as (ATable, field).
void ReadPlnFilterFieldsForTable(std::vector<RPlnFilterField>& AFields, const std::string& ATable,
                                 TSettingsFile& AIniFile);
// Field<n>=Replacement<n> of [DropDownFieldReplacements].
void ReadDropDownFieldReplacements(core::TStringList& AFields, TSettingsFile& AIniFile);
// Field<n>=Replacement<n> of [DetailsDialogFieldReplacements].
void ReadDetailsDialogFieldReplacements(core::TStringList& AFields, TSettingsFile& AIniFile);
// A text file (a byte-order mark honoured) with every CR, LF and TAB
// removed; raises when the file cannot be read.
void ReadFileToString(std::string& AStr, const std::string& AFile);
// Whether the process-wide settings hide the skill attribute.
bool IsHiddenSklAttr(const std::string& AAttrName);

}  // namespace kov::server
