#pragma once

#include <memory>
#include <string>

#include "core/stream/slp_interaction.h"
#include "core/text/string_list.h"
#include "security/slp.h"

namespace kov::security::test {

// Runs a text on a fresh interpreter; the interpreter stays for inspection.
inline std::unique_ptr<TSLP> RunText(const std::string& text,
                                     core::TGetFieldValueFunction fields = nullptr) {
  auto slp = std::make_unique<TSLP>();
  if (fields) slp->SetGetFieldValueFn(std::move(fields));
  slp->SetSource(text);
  slp->Execute();
  return slp;
}

// The value's type and text, "Null" and "Empty" for those kinds.
inline std::string Describe(const core::Variant& v) {
  if (v.IsNull()) return "Null";
  if (v.IsEmpty()) return "Empty";
  return core::VarTypeName(v.VarType()) + ":" + v.AsString();
}

}  // namespace kov::security::test
