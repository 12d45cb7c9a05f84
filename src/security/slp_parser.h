#pragma once

// The recursive-descent parser of one run: reads the tokens of the
// interpreter's scanner and evaluates as it reads. Shared by the grammar
// (slp_parser.cpp) and the built-in functions (slp_builtins.cpp).

#include <bitset>
#include <string>

#include "core/text/string_list.h"
#include "security/slp.h"

namespace kov::security {

using SymSet = std::bitset<96>;

struct TSLP::RunGuard {
  int32_t depth = 0;      // parse nesting over the interpreter and its children
  int64_t childWork = 0;  // text read by child runs in this top-level run
};

class TSLP::Parser {
 public:
  explicit Parser(TSLP& owner) : s_(owner), sc_(owner.scanner_) {}

  void Parse();

 private:
  friend struct DepthScope;

  // Tokens and errors.
  void Get();
  void Expect(int32_t n);
  bool StartOf(const SymSet& set) const { return set.test(static_cast<size_t>(la_)); }
  void SynErr(int32_t n);
  void SemErrAt(int32_t n, const slp::TSymbolPosition& at, const std::string& data);
  void Record(int32_t n, const slp::TSymbolPosition& at, const std::string& data, bool syntax);
  // The name of an expected ident ("" when the ident is missing).
  std::string ExpectName();

  // Grammar.
  void Expression(Variant& v);
  void AndExpression(Variant& v);
  void NiceAssign(Variant& v);
  void While(Variant& v);
  void DefFn();
  void OrExpression(Variant& v);
  void Inequality(Variant& v);
  void InArray(const Variant& x, Variant& v);
  void AddEvaluation(Variant& v);
  void MultEvaluation(Variant& v);
  void Evaluation(Variant& v);
  void Value(Variant& v);
  void Field(Variant& v);
  void ReadPath(core::TStringList& path);
  void CustomFunction(Variant& v);
  void CaseStatement(Variant& v);
  void CaseMessage(bool taken);
  void BoolFn(Variant& v);
  void Funct(Variant& v);
  void CodeBlock(int32_t& start, int32_t& end);

  // Built-in functions (slp_builtins.cpp).
  void Decode(Variant& v);
  void GreatestLeast(Variant& v, bool greatest);
  void OwnLine(Variant& v);
  void RunFn(Variant& v);
  void SetFn(Variant& v);
  void RemoveFn(Variant& v);
  void DateAddFn(Variant& v);
  void BaseDateFn(Variant& v);

  // Values.
  Variant LookupField(const core::TStringList& path, bool& resolved);
  Variant CallDefined(const RFunctionDef& def, const std::vector<Variant>& args);
  bool RunChild(TSLP& child, const std::string& text);
  void Assign(const std::string& name, const Variant& value);
  void CopyOutputTo(int32_t pos);
  void DebugStep(int32_t pos);

  TSLP& s_;
  slp::TSLPScanner& sc_;
  int32_t la_ = slp::EOFSYMB;  // symbol of the look-ahead token
  int32_t errDist_ = 2;
  int32_t copiedTo_ = 0;
};

// Plain equality of IN, CASE, DECODE and "_MSG(": Null equals Null; values
// that cannot be compared are not equal.
bool PlainEqual(const Variant& a, const Variant& b);
// A value compared by the value rules; a comparison that cannot be made is
// false.
bool SafeCompare(const Variant& a, const Variant& b, core::TVarCompareOp op);
// End the run when a text made by the run is longer than MaxSLPValueBytes.
void CheckTextSize(size_t bytes);
inline void CheckValueSize(const Variant& v) {
  if (v.IsString()) CheckTextSize(v.RawString().size());
}
// The value as a Boolean, false when it cannot be converted.
bool TryToBoolean(const Variant& v, bool& result);
Variant ByteValue(uint8_t b);
inline bool IsNullOrEmpty(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

// Start sets.
const SymSet& ExpressionStart();
const SymSet& OrExpressionStart();
const SymSet& ValueStart();
const SymSet& BoolFnStart();
const SymSet& InequalityOps();

}  // namespace kov::security
