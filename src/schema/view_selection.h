#pragma once

// The configured view selections: SQL conditions of the per-user
// configuration that restrict which rows a selection list offers.

#include <string>

#include "core/ini/config_ini.h"

namespace kov::schema {

// Key "ViewSelection" of the section named by TblName; for BKG, RES and JOB
// (any case) the same key of "Booking", "Resource" or "Task" wins when set.
std::string GetTableViewSelection(const std::string& TblName,
                                  core::TCustomIniFile& ini = core::KovaniEIni());
// Key FilterName of the section "Filter"; empty when absent.
std::string GetSelectionForFilter(const std::string& FilterName,
                                  core::TCustomIniFile& ini = core::KovaniEIni());

}  // namespace kov::schema
