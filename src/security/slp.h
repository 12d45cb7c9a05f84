#pragma once

// The security logic interpreter. A caller sets the text and the callbacks,
// runs it, and reads the Boolean result, the value, the return message, the
// error listing and the output text (the text with every field reference
// replaced by its sub-query text). The parser evaluates while it reads:
// there is no syntax tree, and the parts of the text that must not take
// effect are read with evaluation switched off (the active path).
// Syntax and semantic errors are recorded and make the result false;
// arithmetic and conversion errors, the loop limit and callback errors end
// the run with an exception.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/logic/logic_interpreter.h"
#include "core/variant/variant.h"
#include "security/slp_scanner.h"

namespace kov::core {
class TStringList;
}

namespace kov::security {

using core::TCustomDebugerPosFn;
using core::TCustomFnHandler;
using core::TGetFieldSubQueryFn;
using core::TGetFieldValueFunction;
using core::TGetLogonFn;
using core::TSLPVariableTable;
using core::Variant;

// Errors that end a run of the language itself (loop limit, the debugger's
// stop, runaway nesting).
class ESLPError : public Exception {
 public:
  KOV_ERROR_NAME("ESLPError")
  using Exception::Exception;
};

inline constexpr int32_t MaxWhileloops = 100;
// Defined functions, "_RUNFN(" and loops nest child interpreters; deeper
// nesting than this ends the run instead of exhausting the stack.
inline constexpr int32_t MaxSLPNesting = 64;
// Text that the child interpreters of one run (calls, loop bodies and
// conditions) may read in all, in UTF-16 units plus one per child run, so
// that nested loops and branching recursion end.
inline constexpr int64_t MaxSLPChildWork = 10000000;
// Nesting of parentheses and function arguments within the texts of one run.
inline constexpr int32_t MaxSLPParseDepth = 1024;
// Stack the parser leaves free below its deepest level for the callbacks,
// value operations and error handling it runs there: nesting that would eat
// into it ends the run, whatever stack the calling thread was given.
inline constexpr size_t MaxSLPStackReserve = size_t{96} << 10;
// The longest text a run may make (concatenation, "_CONCAT(", "_UPPER("), in
// bytes of its UTF-8 form; a longer one ends the run.
inline constexpr size_t MaxSLPValueBytes = size_t{16} << 20;
// The listing of a run's errors shows at most this many of them, and at
// most this many characters of a source line or of a caret's indent.
inline constexpr size_t MaxSLPListedErrors = 100;
inline constexpr size_t MaxSLPListingWidth = 1000;

// The all-true marker: a logic answering it allows and bypasses nested checks.
inline constexpr uint8_t AlltrueResult = 2;

struct RFunctionDef {
  std::string fnName;
  std::string fnString;
  int32_t fnOffset = 0;
};
using AFunctionDef = std::vector<RFunctionDef>;

struct TSLPErrorEntry {
  int32_t Code = 0;
  int32_t Line = 0;
  int32_t Col = 0;
  std::string Data;
  bool Syntax = true;
};

class TSLP : public core::ILogicInterpreter {
 public:
  TSLP();
  ~TSLP() override;
  TSLP(const TSLP&) = delete;
  TSLP& operator=(const TSLP&) = delete;

  void SetSource(const std::string& Source) override;
  void Execute() override;

  bool GetBoolResult() const override { return fResult; }
  Variant GetVarResult() const override { return fVarResult; }
  std::string GetReturnMsg() const override { return fReturnMsg; }
  std::string GetFullErrorMessage() const override;
  std::string GetListOutput() const override { return getListString(); }
  int32_t ErrorCount() const override { return static_cast<int32_t>(errors_.size()); }

  TGetFieldValueFunction GetGetFieldValueFn() const override { return fGetFieldValueFunction; }
  void SetGetFieldValueFn(TGetFieldValueFunction fn) override {
    fGetFieldValueFunction = std::move(fn);
  }
  TCustomFnHandler GetRunCustomFnFn() const override { return fRunCustomFnFn; }
  void SetRunCustomFnFn(TCustomFnHandler fn) override { fRunCustomFnFn = std::move(fn); }
  void SetGetFieldSubQueryFn(TGetFieldSubQueryFn fn) override {
    fGetFieldSubQueryFn = std::move(fn);
  }
  void SetGetLogonFn(TGetLogonFn fn) override { fGetLogonFn = std::move(fn); }
  void SetCustomNextExp(TCustomDebugerPosFn fn) override { fCustomNextExp = std::move(fn); }
  void SetAlwaysTrueEval(bool value) override { fAlwaysTrueEval = value; }
  void SetSwitchOffMsg(bool value) override { fSwitchOffMsg = value; }
  void SetVariableLU(TSLPVariableTable* AVariableLU) override;
  std::string getOutputString() const override;

  void SetStreamResults(bool value) { fStreamResults = value; }
  void SetDebugOffset(int32_t value) { fDebugOffset = value; }
  int32_t Level() const { return fLevel; }

  void Addfunction(const std::string& fnName, const std::string& FnString, int32_t Offset);
  bool GetFnDefinition(const std::string& FnName, RFunctionDef& fnDef) const;
  const AFunctionDef& FnDefArray() const { return fFnDefArray; }

  std::string getListString() const;
  const std::vector<TSLPErrorEntry>& Errors() const { return errors_; }
  TSLPVariableTable& VariableLU() { return *fVariableLU; }

  // The interpreter's own lookup of a field path: nesting level, the
  // all-true names, variables, "reason", objects held in variables, then
  // the field-value callback. Child interpreters use it as their field-value
  // callback; unresolved paths raise "Unknown Field/Variable".
  Variant InternalGetFieldValueFn(const core::TStringList& FieldPath);

  static std::string ErrorStr(int32_t ErrorCode, const std::string& Data = std::string());

  // Limits shared by an interpreter and its children during one run.
  struct RunGuard;

  // When set, Execute reads the text from this file (UTF-16LE) instead.
  std::string SourceFileName;
  std::function<void()> OnSuccess;
  std::function<void(int32_t errorCount)> OnFailure;

 private:
  class Parser;
  friend class Parser;

  // A child interpreter of this one: one level deeper, own variables,
  // this interpreter's lookup as its field-value callback.
  std::unique_ptr<TSLP> MakeChild(bool copyFunctions);
  // Steps of InternalGetFieldValueFn before the field-value callback.
  bool ResolveField(const core::TStringList& FieldPath, Variant& value);
  void WriteListing();

  bool fActivePath = true;
  int32_t fLevel = 0;
  Variant fVarResult;
  std::string fReturnMsg;
  bool fResult = false;
  TGetFieldValueFunction fGetFieldValueFunction;
  TCustomFnHandler fRunCustomFnFn;
  TGetFieldSubQueryFn fGetFieldSubQueryFn;
  TGetLogonFn fGetLogonFn;
  TCustomDebugerPosFn fCustomNextExp;
  bool fAlwaysTrueEval = false;
  bool fSwitchOffMsg = false;
  std::unique_ptr<TSLPVariableTable> ownVariableLU_;
  TSLPVariableTable* fVariableLU = nullptr;
  AFunctionDef fFnDefArray;
  bool fKeepVariableLUonRun = false;
  bool fStreamResults = true;
  int32_t fDebugOffset = 0;
  std::string fSource;
  std::string fDebugSource;
  bool isChild_ = false;

  std::u16string source16_;
  std::u16string output_;
  std::u16string listing_;
  std::vector<TSLPErrorEntry> errors_;
  slp::TSLPScanner scanner_;
  // Shared by an interpreter and its children during one top-level run.
  std::shared_ptr<RunGuard> guard_;
};

}  // namespace kov::security
