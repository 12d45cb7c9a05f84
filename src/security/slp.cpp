/*
 * Runs a logic text: Execute hands it to a Parser, which evaluates it while reading and leaves
 * result, message, output and errors in this object for the getters. Nested calls and loops run in
 * child interpreters from MakeChild, which share the run guard and reach their parent's names
 * through InternalGetFieldValueFn. That lookup tries ResolveField first and the field-value
 * callback second, so a name unknown to a child climbs level by level until the outermost
 * interpreter asks its own callback.
 */
#include "security/slp.h"

#include <fstream>
#include <iterator>

#include "containers/handlers.h"
#include "core/logic/reason_stack.h"
#include "core/stream/slp_interaction.h"
#include "core/text/string_list.h"
#include "platform/utf16.h"
#include "security/slp_parser.h"
#include "security/slp_values.h"

namespace kov::security {

TSLP::TSLP()
    : ownVariableLU_(std::make_unique<TSLPVariableTable>()), fVariableLU(ownVariableLU_.get()) {}

TSLP::~TSLP() = default;

void TSLP::SetSource(const std::string& Source) {
  source16_ = kov::ToUtf16(Source);
  fSource = Source;
  fDebugSource = Source;
}

void TSLP::SetVariableLU(TSLPVariableTable* AVariableLU) {
  // A null table falls back to the object's own, which Parse clears at the start of a run. A table
  // passed in is only borrowed: it must outlive the runs that use it, and its variables survive
  // them.
  fVariableLU = AVariableLU ? AVariableLU : ownVariableLU_.get();
  fKeepVariableLUonRun = AVariableLU != nullptr;
}

void TSLP::Execute() {
  errors_.clear();
  listing_.clear();
  if (!SourceFileName.empty()) {
    std::ifstream in(SourceFileName, std::ios::binary);
    if (!in) throw Exception("Cannot open file \"" + SourceFileName + "\"");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    source16_.clear();
    // Two bytes make one unit, low byte first: 41 00 becomes U+0041. An odd last byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      source16_.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                                (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  // A child keeps the guard MakeChild gave it, so depth and work add up over the whole run instead
  // of starting afresh at each nested call.
  if (!isChild_) guard_ = std::make_shared<RunGuard>();
  Parser parser(*this);
  parser.Parse();
  if (!errors_.empty()) WriteListing();
  // The text must be set again before the next run.
  source16_.clear();
  if (errors_.empty()) {
    if (OnSuccess) OnSuccess();
  } else if (OnFailure) {
    OnFailure(static_cast<int32_t>(errors_.size()));
  }
}

std::string TSLP::getOutputString() const {
  if (output_.size() <= 1) return std::string();
  return kov::FromUtf16(std::u16string_view(output_).substr(0, output_.size() - 1));
}

std::string TSLP::getListString() const { return kov::FromUtf16(listing_); }

std::string TSLP::GetFullErrorMessage() const {
  if (errors_.empty()) return fReturnMsg;
  return getListString() + "\r\n\r\n" + fReturnMsg;
}

void TSLP::Addfunction(const std::string& fnName, const std::string& FnString, int32_t Offset) {
  fFnDefArray.push_back({fnName, FnString, Offset});
}

bool TSLP::GetFnDefinition(const std::string& FnName, RFunctionDef& fnDef) const {
  // The first match wins, ignoring case, so a later definition of the same name is not reached.
  for (const RFunctionDef& def : fFnDefArray) {
    if (containers::CompareUtf16OrdinalNoCase(def.fnName, FnName) == 0) {
      fnDef = def;
      return true;
    }
  }
  return false;
}

std::unique_ptr<TSLP> TSLP::MakeChild(bool copyFunctions) {
  if (fLevel + 1 > MaxSLPNesting)
    throw ESLPError("Security logic nested too deeply (more than " + std::to_string(MaxSLPNesting) +
                    " calls or loops)");
  auto child = std::make_unique<TSLP>();
  child->fLevel = fLevel + 1;
  child->isChild_ = true;
  child->guard_ = guard_;
  // Without this, Parse would clear the parameters that callers insert before the child runs.
  child->fKeepVariableLUonRun = true;
  child->fStreamResults = false;
  child->fRunCustomFnFn = fRunCustomFnFn;
  // The lambda holds a plain pointer to the parent, which must therefore outlive the child.
  child->fGetFieldValueFunction = [this](const core::TStringList& path) {
    return InternalGetFieldValueFn(path);
  };
  if (copyFunctions) child->fFnDefArray = fFnDefArray;
  return child;
}

bool TSLP::ResolveField(const core::TStringList& FieldPath, Variant& value) {
  if (FieldPath.Count() == 0) return false;
  const std::string& first = FieldPath[0];
  if (containers::CompareUtf16OrdinalNoCase(first, "flevel") == 0) {
    value = Variant(fLevel);
    return true;
  }
  if (first == "alltrue" || first == "truedat") {
    value = Variant::Byte(AlltrueResult);
    return true;
  }
  Variant held;
  const bool isVariable = fVariableLU->Get(first, held, containers::geEqualOnly);
  if (FieldPath.Count() == 1) {
    if (isVariable) {
      value = std::move(held);
      return true;
    }
    // Tried after the variables, so a variable named reason hides the built-in text.
    if (containers::CompareUtf16OrdinalNoCase(first, "reason") == 0) {
      value = Variant(core::FullReason());
      return true;
    }
    return false;
  }
  if (!isVariable) return false;
  if (core::isSLPInteractionVariant(held)) {
    core::TStringList rest;
    // Filters hang on the path elements as objects and have to move along with the names.
    for (int32_t i = 1; i < FieldPath.Count(); ++i)
      rest.AddObject(FieldPath[i], FieldPath.GetObject(i));
    value = core::getISLPInteractionFromVar(held)->getFieldValue(rest);
    return true;
  }
  if (auto json = JsonObjectFromVar(held)) {
    value = JsonLookup(*json, FieldPath, 1);
    return true;
  }
  if (auto xml = XmlDocumentFromVar(held)) {
    value = XmlLookup(*xml, FieldPath, 1);
    return true;
  }
  return false;
}

Variant TSLP::InternalGetFieldValueFn(const core::TStringList& FieldPath) {
  Variant value;
  if (ResolveField(FieldPath, value)) return value;
  if (fGetFieldValueFunction) return fGetFieldValueFunction(FieldPath);
  throw Exception(ErrorStr(203));
}

}  // namespace kov::security
