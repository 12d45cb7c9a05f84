#pragma once

// Folding of CASE expressions compared with a constant flag, such as
//   (CASE WHEN X=1 THEN 'Y' ELSE 'N' END)='Y'   becoming   ((X=1))
// so that the database can use its indexes on the plain condition. Other
// CASE expressions are kept (re-spelled).

#include <string>
#include <vector>

namespace kov::sql {

// The rewritten statement; it always carries one blank before and after.
std::string EliminiateCases(const std::string& InString);
std::string InternalEliminiateCases(const std::string& InString);

// The exists- and replace-functions the rewrite hands to the macro expander
// for the macro "CASE".
// Thread-safe. Stateless.
struct TPHType {
  static bool MEF(const std::string& fnString);
  static std::string MRF(const std::string& fnString, std::vector<std::string>& StrParameters);
};

}  // namespace kov::sql
