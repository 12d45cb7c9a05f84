// The grammar of the security logic language, evaluated while it is read.

#include "security/slp_parser.h"

#include <initializer_list>

#include "core/stream/slp_interaction.h"
#include "core/text/pattern_match.h"
#include "core/variant/variant_text.h"
#include "platform/stack_headroom.h"
#include "platform/utf16.h"

namespace kov::security {

using namespace slp;
using core::TVarCompareOp;
using core::TVarOp;

namespace {

// Collects the listed symbols plus the range from..to, both ends included. The default range is
// empty because it ends below its start.
SymSet MakeSet(std::initializer_list<int32_t> syms, int32_t from = 0, int32_t to = -1) {
  SymSet set;
  for (int32_t s : syms) set.set(static_cast<size_t>(s));
  for (int32_t s = from; s <= to; ++s) set.set(static_cast<size_t>(s));
  return set;
}

const SymSet kBoolFn = MakeSet({IsBlankStringSym, IsNullFnSym, SubsetSym, EmptySetSym,
                                IntersectsSym, UBetweenSym, SoundMatchSym, AnyOrderSoundMatchSym,
                                SoundPartialMatchSym, AnyOrderSoundPartialMatchSym});
// The functions are taken as one range, so their symbol numbers must stay contiguous from SqrtSym
// to RunFnSym; Value tests the same range. The sets below are built from this one and must stay
// after it.
const SymSet kValue = MakeSet({identSym, identsSym, stringSym, integerSym, floatSym,
                               CustomFnIdentSym, NullSym, MsgSym, TrueSym, FalseSym, CaseSym},
                              SqrtSym, RunFnSym);
const SymSet kOrExpression = kValue | kBoolFn | MakeSet({MinusSym, NotSym, LParenSym});
const SymSet kExpression = kOrExpression | MakeSet({ColonSym, WhileSym, UWhileSym, WhileParenSym,
                                                    UWhileParenSym, FunctionSym});
const SymSet kInequality =
    MakeSet({EqualSym, NullEqualSym, GreaterEqualSym, LessEqualSym, NotEqualSym, LessSym,
             GreaterSym, InSym, BetweenSym, LikeSym, IsSym});

// Values that no comparison accepts: collections, objects, arrays.
bool Incomparable(const Variant& v) {
  return v.IsCustom() || v.IsArray() || v.BaseType() == core::varUnknown ||
         v.BaseType() == core::varDispatch;
}

// Blank for "NULL=": Null, Empty, "", a number equal to 0, False.
bool IsBlank(const Variant& v) {
  if (IsNullOrEmpty(v)) return true;
  if (v.IsString()) return v.RawString().empty();
  const core::TVarType t = v.VarType();
  if (t == core::varBoolean || core::VarTypeIsInteger(t) || t == core::varCurrency)
    return v.RawInt() == 0;
  // Other types, dates among them, are not blank whatever number they hold.
  if (t == core::varSingle || t == core::varDouble) return v.RawDouble() == 0;
  return false;
}

TVarCompareOp CompareOpOf(int32_t sym) {
  switch (sym) {
    case GreaterEqualSym:
      return TVarCompareOp::GreaterEqual;
    case LessEqualSym:
      return TVarCompareOp::LessEqual;
    case NotEqualSym:
      return TVarCompareOp::NotEqual;
    case LessSym:
      return TVarCompareOp::Less;
    case GreaterSym:
      return TVarCompareOp::Greater;
    default:
      return TVarCompareOp::Equal;
  }
}

std::string Unquote(std::u16string_view text) {
  // 'it''s' -> it's
  std::u16string out;
  if (text.size() >= 2) text = text.substr(1, text.size() - 2);
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == u'\'' && i + 1 < text.size() && text[i + 1] == u'\'') ++i;
  }
  return kov::FromUtf16(out);
}

}  // namespace

const SymSet& ExpressionStart() { return kExpression; }
const SymSet& OrExpressionStart() { return kOrExpression; }
const SymSet& ValueStart() { return kValue; }
const SymSet& BoolFnStart() { return kBoolFn; }
const SymSet& InequalityOps() { return kInequality; }

Variant ByteValue(uint8_t b) { return Variant::Byte(b); }

// Equality for keys, selectors and markers. Values that cannot be compared are simply unequal, so
// a CASE or decode goes on to its next choice instead of ending the run.
bool PlainEqual(const Variant& a, const Variant& b) {
  try {
    return core::VarEqual(a, b);
  } catch (const core::EVariantError&) {
    return false;
  }
}

// Turns a failed comparison into False for every operator, including "not equal": a collection is
// neither equal nor unequal to a number here.
bool SafeCompare(const Variant& a, const Variant& b, TVarCompareOp op) {
  if (Incomparable(a) || Incomparable(b)) return false;
  try {
    return core::VarCompareOp(a, b, op);
  } catch (const core::EVariantError&) {
    return false;
  }
}

void CheckTextSize(size_t bytes) {
  if (bytes > MaxSLPValueBytes)
    throw ESLPError("Security logic value too long (more than " +
                    std::to_string(MaxSLPValueBytes) + " bytes)");
}

// The return value tells whether a conversion was possible and result holds its outcome; result is
// left alone on failure, so callers must test both.
bool TryToBoolean(const Variant& v, bool& result) {
  if (v.IsNull() || Incomparable(v)) return false;
  try {
    result = v.AsBoolean();
    return true;
  } catch (const core::EVariantError&) {
    return false;
  }
}

// Counts nesting over an interpreter and its children, so that no text can
// exhaust the stack.
struct DepthScope {
  explicit DepthScope(TSLP::RunGuard& guard) : g(guard) {
    // Both checks throw before the count goes up. The destructor does not run for an object whose
    // constructor threw, so the count stays balanced.
    if (g.depth + 1 > MaxSLPParseDepth)
      throw ESLPError("Security logic nested too deeply (more than " +
                      std::to_string(MaxSLPParseDepth) + " levels)");
    if (platform::StackHeadroom() < MaxSLPStackReserve)
      throw ESLPError("Security logic nested too deeply for the stack of this thread (" +
                      std::to_string(g.depth) + " levels)");
    ++g.depth;
  }
  ~DepthScope() { --g.depth; }
  TSLP::RunGuard& g;
};

// ---------------------------------------------------------------- tokens

void TSLP::Parser::Get() {
  // la_ is the symbol not yet consumed, on which the grammar methods decide. errDist_ counts the
  // symbols read since the last recorded error.
  la_ = sc_.Get();
  ++errDist_;
}

void TSLP::Parser::Expect(int32_t n) {
  // On a mismatch the symbol stays unread and parsing goes on, so a missing token does not swallow
  // the one after it.
  if (la_ == n)
    Get();
  else
    SynErr(n);
}

std::string TSLP::Parser::ExpectName() {
  std::string name;
  // The text has to be fetched before Expect moves the scanner on. If something else stands here,
  // the error is recorded and the name is empty.
  if (la_ == identSym) name = kov::FromUtf16(sc_.NextText());
  Expect(identSym);
  return name;
}

void TSLP::Parser::SynErr(int32_t n) { Record(n, sc_.NextSymbol(), std::string(), true); }

void TSLP::Parser::SemErrAt(int32_t n, const TSymbolPosition& at, const std::string& data) {
  Record(n, at, data, false);
}

void TSLP::Parser::Record(int32_t n, const TSymbolPosition& at, const std::string& data,
                          bool syntax) {
  // The distance counts from the last error recorded: errors passed over
  // within it do not push the next one further away.
  if (errDist_ < 2) return;
  s_.errors_.push_back({n, at.Line, at.Col, data, syntax});
  errDist_ = 0;
}

void TSLP::Parser::CopyOutputTo(int32_t pos) {
  // copiedTo_ marks how much of the source has been copied or replaced in the output. It only
  // moves forward here, so no part is written twice.
  if (pos > copiedTo_) {
    s_.output_.append(sc_.Buffer(), static_cast<size_t>(copiedTo_),
                      static_cast<size_t>(pos - copiedTo_));
    copiedTo_ = pos;
  }
}

void TSLP::Parser::DebugStep(int32_t pos) {
  // The offset turns a position in a nested text into one in the text the debugger shows. A
  // callback answering false ends the run. Callers check that the callback is set.
  if (!s_.fCustomNextExp(s_.fDebugSource, pos + s_.fDebugOffset, *s_.fVariableLU))
    throw ESLPError("TERMINATED");
}

void TSLP::Parser::Assign(const std::string& name, const Variant& value) {
  // Deleting first makes a second assignment to a name replace the earlier value.
  s_.fVariableLU->Delete(name);
  s_.fVariableLU->Insert(name, value, false);
}

// ---------------------------------------------------------------- the run

void TSLP::Parser::Parse() {
  // An empty text is never evaluated and keeps these starting values, so its result is True.
  s_.fResult = true;
  s_.fVarResult = Variant(true);
  s_.fActivePath = true;
  s_.fReturnMsg.clear();
  s_.output_.clear();
  if (!s_.fKeepVariableLUonRun) s_.fVariableLU->clear();
  sc_.Reset(s_.source16_);
  copiedTo_ = 0;
  // Starts at the threshold so that an error at the very first symbol is recorded.
  errDist_ = 2;
  Get();
  if (StartOf(kExpression)) {
    Expression(s_.fVarResult);
    // Any error recorded so far overrules the value, and the first one supplies the return
    // message.
    if (!s_.errors_.empty()) {
      const TSLPErrorEntry& e = s_.errors_.front();
      s_.fResult = false;
      s_.fReturnMsg = "Internal  Logic  error:  " + ErrorStr(e.Code) + "  [" +
                      std::to_string(e.Line) + "," + std::to_string(e.Col) + "]";
    } else {
      bool b = false;
      // A value that has no Boolean form, such as Null or a collection, counts as False.
      s_.fResult = TryToBoolean(s_.fVarResult, b) && b;
    }
  }
  if (la_ != EOFSYMB) {
    SynErr(200);
  } else if (s_.fStreamResults) {
    std::string text;
    if (s_.fVarResult.IsNull()) {
      text = "NULL";
    } else {
      try {
        text = s_.fVarResult.AsString();
      } catch (const Exception&) {
        // Values without a text form are shown by the name of their type, so that writing the
        // listing cannot end the run.
        text = core::VarTypeName(s_.fVarResult.VarType());
      }
    }
    s_.listing_ += s_.fResult ? u"True\r\n" : u"False\r\n";
    s_.listing_ += kov::ToUtf16(text) + u"\r\n\r\n";
  }
  // Adds the stretch after the last field reference, which no later field would copy.
  CopyOutputTo(static_cast<int32_t>(sc_.Buffer().size()));
}

// ---------------------------------------------------------------- statements

void TSLP::Parser::Expression(Variant& v) {
  DepthScope depth(*s_.guard_);
  for (;;) {
    if (s_.fCustomNextExp && s_.fActivePath) DebugStep(sc_.NextSymbol().Pos);
    AndExpression(v);
    if (la_ != SemicolonSym) break;
    Get();
    if (!StartOf(kExpression)) break;
  }
}

void TSLP::Parser::AndExpression(Variant& v) {
  // a AND b AND c groups as a AND (b AND c); the operands are read first
  // and combined from the right.
  std::vector<Variant> operands;
  for (;;) {
    // The first operand starts from the value so far, so a function definition, which yields
    // nothing, leaves the value of the statement before it.
    Variant x = operands.empty() ? v : Variant();
    if (la_ == ColonSym) {
      // An assignment, loop or definition ends the chain. The value of an assignment is itself an
      // AND chain, so later operands belong to it.
      NiceAssign(x);
    } else if (la_ == WhileSym || la_ == UWhileSym || la_ == WhileParenSym ||
               la_ == UWhileParenSym) {
      While(x);
    } else if (la_ == FunctionSym) {
      DefFn();
    } else if (StartOf(kOrExpression)) {
      OrExpression(x);
      operands.push_back(std::move(x));
      if (la_ != AndSym) break;
      Get();
      continue;
    } else {
      SynErr(97);
    }
    // Reached after an error as well, so the list holds at least one operand when the last is
    // taken below.
    operands.push_back(std::move(x));
    break;
  }
  Variant r = std::move(operands.back());
  // A single operand skips this loop and keeps its type, which is how a text can return a number
  // or a string. With several, the OR forces True when the always-true mode is on.
  for (size_t i = operands.size() - 1; i-- > 0;)
    r = core::VarBinaryOp(Variant(s_.fAlwaysTrueEval),
                          core::VarBinaryOp(operands[i], r, TVarOp::And), TVarOp::Or);
  v = std::move(r);
}

void TSLP::Parser::NiceAssign(Variant& v) {
  Get();  // ":"
  const std::string name = ExpectName();
  Expect(EqualSym);
  Variant value;
  AndExpression(value);
  if (s_.fActivePath) {
    Assign(name, value);
    v = std::move(value);
  } else {
    v = ByteValue(0);
  }
}

// Reads a block for its syntax and reports where its text lies: start is the first symbol after
// "{", end is the "}" itself, so neither brace is included. Callers switch the active path off
// first, so that reading the block looks up no field and assigns no variable.
void TSLP::Parser::CodeBlock(int32_t& start, int32_t& end) {
  Expect(LBraceSym);
  start = sc_.NextSymbol().Pos;
  Variant ignored;
  Expression(ignored);
  end = sc_.NextSymbol().Pos;
  Expect(RBraceSym);
}

void TSLP::Parser::DefFn() {
  Get();  // FUNCTION
  const std::string name = ExpectName();
  const bool saved = s_.fActivePath;
  s_.fActivePath = false;
  int32_t start = 0, end = 0;
  CodeBlock(start, end);
  s_.fActivePath = saved;
  const std::u16string& buf = sc_.Buffer();
  // Only the text is kept; CallDefined parses it again for each call. The max keeps a negative
  // length from turning into a huge unsigned count.
  s_.Addfunction(name, kov::FromUtf16(buf.substr(start, std::max(0, end - start))), start);
}

// Tests the condition once in place, reads the body without effect, then repeats both as texts in
// child interpreters. With i at 0, a condition i < 3 and a body that adds 1, the body runs three
// times. The value is that of the last body run.
void TSLP::Parser::While(Variant& v) {
  const int32_t tok = la_;
  Get();
  if (tok == WhileSym || tok == UWhileSym) Expect(LParenSym);
  const int32_t condStart = sc_.NextSymbol().Pos;
  Variant cond;
  Expression(cond);
  const int32_t condEnd = sc_.NextSymbol().Pos;
  Expect(RParenSym);
  bool test = false;
  // Converted only on the active path, since the value on a switched-off one is a placeholder. A
  // condition without a Boolean form raises here.
  if (s_.fActivePath) test = cond.AsBoolean();
  const bool saved = s_.fActivePath;
  s_.fActivePath = false;
  int32_t bodyStart = 0, bodyEnd = 0;
  CodeBlock(bodyStart, bodyEnd);
  s_.fActivePath = saved;
  if (!saved) return;

  const std::u16string& buf = sc_.Buffer();
  const std::string condText =
      kov::FromUtf16(buf.substr(condStart, std::max(0, condEnd - condStart)));
  const std::string bodyText =
      kov::FromUtf16(buf.substr(bodyStart, std::max(0, bodyEnd - bodyStart)));
  std::unique_ptr<TSLP> condChild = s_.MakeChild(true);
  std::unique_ptr<TSLP> bodyChild = s_.MakeChild(true);
  // Both work on this interpreter's variables for the length of the loop.
  condChild->fVariableLU = s_.fVariableLU;
  bodyChild->fVariableLU = s_.fVariableLU;
  bodyChild->fCustomNextExp = s_.fCustomNextExp;
  bodyChild->fDebugOffset = s_.fDebugOffset + bodyStart;
  Variant value;
  int32_t count = 0;
  while (test) {
    RunChild(*bodyChild, bodyText);
    value = bodyChild->fVarResult;
    // The condition runs after the body, so it sees what the body assigned.
    RunChild(*condChild, condText);
    test = condChild->fResult;
    // A hundred runs of the body pass; the next one raises, even if the condition has just turned
    // False.
    if (++count > MaxWhileloops)
      throw ESLPError("SLP  Looping  too  many  times  possible  infitite  loop");
  }
  v = std::move(value);
}

bool TSLP::Parser::RunChild(TSLP& child, const std::string& text) {
  // Must come first for two reasons: it fills source16_, which the charge below measures and a run
  // empties, and it overwrites fDebugSource, which is put back to the outer text afterwards.
  child.SetSource(text);
  // The extra one makes even an empty text cost something; a text of 100 units is charged 101 for
  // each run.
  s_.guard_->childWork += static_cast<int64_t>(child.source16_.size()) + 1;
  if (s_.guard_->childWork > MaxSLPChildWork)
    throw ESLPError("Security logic run too long (more than " + std::to_string(MaxSLPChildWork) +
                    " characters read by nested runs)");
  child.fDebugSource = s_.fDebugSource;
  child.Execute();
  return child.fResult;
}

// Each call gets a fresh child, so assignments inside a function do not reach the caller, though
// its variables can be read through the lookup. The definitions are copied, which lets a function
// call itself; nesting and work limits end a runaway recursion.
Variant TSLP::Parser::CallDefined(const RFunctionDef& def, const std::vector<Variant>& args) {
  std::unique_ptr<TSLP> child = s_.MakeChild(true);
  for (size_t i = 0; i < args.size(); ++i)
    child->fVariableLU->Insert('p' + std::to_string(i + 1), args[i], false);
  child->fCustomNextExp = s_.fCustomNextExp;
  child->fDebugOffset = def.fnOffset;
  RunChild(*child, def.fnString);
  return child->fVarResult;
}

// ---------------------------------------------------------------- operators

void TSLP::Parser::OrExpression(Variant& v) {
  Inequality(v);
  while (la_ == OrSym) {
    Get();
    Variant r;
    Inequality(r);
    v = core::VarBinaryOp(Variant(s_.fAlwaysTrueEval), core::VarBinaryOp(v, r, TVarOp::Or),
                          TVarOp::Or);
  }
}

// Takes at most one comparison; without an operator the value passes through with its type
// unchanged.
void TSLP::Parser::Inequality(Variant& v) {
  AddEvaluation(v);
  if (!StartOf(kInequality)) return;
  const int32_t op = la_;
  Get();
  const bool all = s_.fAlwaysTrueEval;
  switch (op) {
    case NullEqualSym: {
      Variant r;
      AddEvaluation(r);
      // Two blanks match whatever their types, so 0 and '' are equal here. Otherwise neither side
      // may be null.
      v = Variant(
          all || (IsBlank(v) && IsBlank(r)) ||
          (!IsNullOrEmpty(v) && !IsNullOrEmpty(r) && SafeCompare(v, r, TVarCompareOp::Equal)));
      return;
    }
    case InSym: {
      Variant r;
      InArray(v, r);
      v = std::move(r);
      return;
    }
    case BetweenSym: {
      Variant lo, hi;
      Evaluation(lo);
      // This AND is consumed as part of BETWEEN. In x BETWEEN 1 AND 5 AND y, the second one is
      // left for AndExpression.
      Expect(AndSym);
      Value(hi);
      v = Variant(all || (SafeCompare(v, lo, TVarCompareOp::GreaterEqual) &&
                          SafeCompare(v, hi, TVarCompareOp::LessEqual)));
      return;
    }
    case LikeSym: {
      Variant p;
      Evaluation(p);
      v = Variant(
          all || core::PatternMatch(core::VarToStr(v), core::VarToStr(p), true, u'%', u'_', u'\\'));
      return;
    }
    case IsSym:
      Expect(NullSym);
      v = Variant(all || IsNullOrEmpty(v));
      return;
    default: {
      Variant r;
      AddEvaluation(r);
      // A null on either side gives False for all of these operators, so Null <> 5 is False as
      // well.
      v = Variant(all ||
                  (!IsNullOrEmpty(v) && !IsNullOrEmpty(r) && SafeCompare(v, r, CompareOpOf(op))));
      return;
    }
  }
}

// The tested value and the result are separate arguments because x is still needed for each
// element while the list is read.
void TSLP::Parser::InArray(const Variant& x, Variant& v) {
  if (la_ == IdArraySym) Get();
  Expect(LParenSym);
  bool result = false;
  for (;;) {
    Variant e;
    Evaluation(e);
    if (Incomparable(x) || Incomparable(e)) {
      result = false;
    } else {
      try {
        const bool equal = core::VarEqual(x, e);
        result = result || equal;
      } catch (const core::EVariantError&) {
        result = false;
      }
    }
    if (la_ != CommaSym) break;
    Get();
  }
  Expect(RParenSym);
  v = Variant(s_.fAlwaysTrueEval || result);
}

void TSLP::Parser::AddEvaluation(Variant& v) {
  MultEvaluation(v);
  while (la_ == PlusSym || la_ == MinusSym) {
    const bool minus = la_ == MinusSym;
    Get();
    Variant r;
    MultEvaluation(r);
    // Subtraction adds the negated right side, left to right: 7 - 2 - 1 is (7 + -2) + -1, which is
    // 4.
    v = core::VarBinaryOp(v, minus ? core::VarNeg(r) : r, TVarOp::Add);
    // Adding strings joins them, so the size is checked after each step.
    CheckValueSize(v);
  }
}

void TSLP::Parser::MultEvaluation(Variant& v) {
  // Right to left: a / b / c is a / (b / c).
  Evaluation(v);
  if (la_ != TimesSym && la_ != SlashSym) return;
  std::vector<Variant> operands;
  std::vector<TVarOp> ops;
  operands.push_back(std::move(v));
  while (la_ == TimesSym || la_ == SlashSym) {
    ops.push_back(la_ == TimesSym ? TVarOp::Multiply : TVarOp::Divide);
    Get();
    Variant r;
    Evaluation(r);
    operands.push_back(std::move(r));
  }
  Variant r = std::move(operands.back());
  // ops[i] stands between operands[i] and operands[i + 1], so there is one operator fewer than
  // operands. For 12 / 6 / 2 the loop makes 6 / 2 = 3, then 12 / 3 = 4.
  for (size_t i = ops.size(); i-- > 0;) r = core::VarBinaryOp(operands[i], r, ops[i]);
  v = std::move(r);
}

// Reads one operand with its optional NOT and minus, in that order only. NOT covers just this
// operand: NOT a = b is read as (NOT a) = b.
void TSLP::Parser::Evaluation(Variant& v) {
  DepthScope depth(*s_.guard_);
  bool negate = false, minus = false;
  if (la_ == NotSym) {
    Get();
    negate = true;
  }
  if (la_ == MinusSym) {
    Get();
    minus = true;
  }
  if (la_ == LParenSym) {
    Get();
    // Parentheses go back to the top rule, so even several statements may stand inside them.
    Expression(v);
    Expect(RParenSym);
  } else if (StartOf(kBoolFn)) {
    BoolFn(v);
  } else if (StartOf(kValue)) {
    Value(v);
  } else {
    SynErr(95);
  }
  // The minus stands nearer to the operand and is therefore applied before the NOT.
  if (minus) v = core::VarNeg(v);
  if (negate) v = core::VarNot(v);
}

// ---------------------------------------------------------------- values

void TSLP::Parser::Value(Variant& v) {
  switch (la_) {
    case identSym:
    case identsSym:
      Field(v);
      return;
    case stringSym:
      v = Variant(Unquote(sc_.NextText()));
      Get();
      return;
    case integerSym: {
      const std::u16string_view text = sc_.NextText();
      int64_t n = 0;
      for (char16_t c : text) {
        n = n * 10 + (c - u'0');
        // Testing after each digit keeps n far from the int64 limit, however long the literal.
        // 2147483647 passes and 2147483648 raises, also behind a minus, which is applied later.
        if (n > INT32_MAX)
          throw Exception("'" + kov::FromUtf16(text) + "' is not a valid integer value");
      }
      v = Variant(static_cast<int32_t>(n));
      Get();
      return;
    }
    case floatSym: {
      const std::string text = kov::FromUtf16(sc_.NextText());
      double d = 0;
      if (!core::ParseVariantFloat(text, d))
        throw Exception("'" + text + "' is not a valid floating point value");
      v = Variant(d);
      Get();
      return;
    }
    case CustomFnIdentSym:
      CustomFunction(v);
      return;
    case NullSym:
      v = Variant::Null();
      Get();
      return;
    case MsgSym:
      // Gives the message as set up to this point of the text, so its place relative to the
      // message functions matters.
      v = Variant(s_.fReturnMsg);
      Get();
      return;
    case TrueSym:
    case FalseSym:
      v = Variant(la_ == TrueSym);
      Get();
      return;
    case CaseSym:
      CaseStatement(v);
      return;
    default:
      if (la_ >= SqrtSym && la_ <= RunFnSym) {
        Funct(v);
        return;
      }
      SynErr(94);
  }
}

// Reads names joined by points. A filter behind a name is evaluated and attached to that element
// by index, so it travels with the path. On a wrong symbol the elements read so far stay in the
// path.
void TSLP::Parser::ReadPath(core::TStringList& path) {
  for (;;) {
    std::u16string_view text = sc_.NextText();
    if (la_ == identsSym) {
      text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::u16string_view();
    } else if (la_ != identSym) {
      SynErr(91);
      return;
    }
    const int32_t index = path.Add(kov::FromUtf16(text));
    Get();
    if (la_ == FilterOpenSym) {
      Get();
      auto filter = std::make_shared<core::TFilterParams>();
      for (;;) {
        Variant e;
        Expression(e);
        filter->Params.push_back(std::move(e));
        if (la_ != CommaSym) break;
        Get();
      }
      Expect(FilterCloseSym);
      path.PutObject(index, filter);
    }
    if (la_ != PointSym) return;
    Get();
  }
}

void TSLP::Parser::Field(Variant& v) {
  // Copies the source up to the field; the sub-query text then takes the field's place. If it is
  // Q, "a = 5" comes out as "Q  = 5".
  CopyOutputTo(sc_.NextSymbol().Pos);
  core::TStringList path;
  ReadPath(path);
  if (s_.fGetFieldSubQueryFn)
    s_.output_ += kov::ToUtf16(s_.fGetFieldSubQueryFn(path)) + u"  ";
  else
    s_.output_ += u"Unknown  ";
  // On a switched-off path no lookup is made; 0 stands in for the value.
  if (!s_.fActivePath) {
    v = ByteValue(0);
  } else if (!s_.ResolveField(path, v)) {
    if (s_.fGetFieldValueFunction) {
      try {
        v = s_.fGetFieldValueFunction(path);
      } catch (const ESLPError&) {
        throw;
      } catch (const std::exception& e) {
        SemErrAt(204, sc_.CurrSymbol(), e.what());
        v = Variant();
      }
    } else {
      SemErrAt(203, sc_.NextSymbol(), std::string());
      v = Variant();
    }
  }
  // Skips the field's own text, which the output has already replaced.
  copiedTo_ = sc_.NextSymbol().Pos;
}

void TSLP::Parser::CustomFunction(Variant& v) {
  std::u16string_view raw = sc_.NextText();
  if (!raw.empty() && raw.back() == u'(') raw.remove_suffix(1);
  const std::string name = kov::FromUtf16(raw);
  Get();
  std::vector<Variant> args;
  if (StartOf(kExpression)) {
    for (;;) {
      Variant a;
      Expression(a);
      args.push_back(std::move(a));
      if (la_ != CommaSym) break;
      Get();
    }
  }
  Expect(RParenSym);
  v = Variant();
  // The arguments had to be read to get past them, but the call itself is made on the active path
  // only.
  if (!s_.fActivePath) return;
  RFunctionDef def;
  // A function defined in the text takes precedence over the callback of the same name.
  if (s_.GetFnDefinition(name, def)) {
    v = CallDefined(def, args);
  } else if (s_.fRunCustomFnFn) {
    try {
      v = s_.fRunCustomFnFn(name, args);
    } catch (const ESLPError&) {
      throw;
    } catch (const std::exception& e) {
      SemErrAt(202, sc_.CurrSymbol(), e.what());
    }
  } else {
    SemErrAt(202, sc_.CurrSymbol(), "Unknown  Function:  " + name);
  }
}

void TSLP::Parser::CaseStatement(Variant& v) {
  Get();  // CASE
  const bool saved = s_.fActivePath;
  // Without a selector each WHEN is compared with True, so the conditions can stand on their own.
  Variant selector(true);
  if (StartOf(kExpression)) Expression(selector);
  bool taken = false;
  Variant when, result;
  while (la_ == WhenSym) {
    Get();
    // The branch before may have switched the path off; the next WHEN condition is evaluated on
    // the path the CASE itself stands on.
    s_.fActivePath = saved;
    if (StartOf(kExpression)) Expression(when);
    // Only the first matching branch takes effect. For selector 2 with WHEN 1, WHEN 2 and ELSE,
    // the first and the ELSE are read with evaluation off. Without a match or an ELSE the result
    // stays empty.
    const bool branch = saved && !taken && PlainEqual(selector, when);
    Expect(ThenSym);
    s_.fActivePath = branch;
    Variant value;
    Expression(value);
    if (la_ == CaseMsgSym) CaseMessage(branch);
    if (branch) {
      result = std::move(value);
      taken = true;
    }
  }
  if (la_ == ElseSym) {
    Get();
    const bool branch = saved && !taken;
    s_.fActivePath = branch;
    Variant value;
    Expression(value);
    if (la_ == CaseMsgSym) CaseMessage(branch);
    if (branch) result = std::move(value);
  }
  // Needed because the last branch read may have left evaluation off for the text after the CASE.
  s_.fActivePath = saved;
  Expect(EndSym);
  v = std::move(result);
}

void TSLP::Parser::CaseMessage(bool taken) {
  Get();  // _CASEMSG(
  Variant m;
  // The caller's branch setting is still in force, so the message of a branch not taken is read
  // without field lookups.
  Evaluation(m);
  Expect(RParenSym);
  if (taken && !s_.fSwitchOffMsg) s_.fReturnMsg = m.AsString();
}

}  // namespace kov::security
