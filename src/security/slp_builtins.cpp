// The built-in functions of the security logic language. Arguments are read
// and evaluated left to right, every one always, and the closing ")" is
// always consumed.

#include <cmath>

#include "core/ini/config_ini.h"
#include "core/log/core_log.h"
#include "core/text/soundex.h"
#include "core/time/time_series.h"
#include "core/variant/variant_collection.h"
#include "platform/utf16.h"
#include "security/slp_parser.h"

namespace kov::security {

using namespace slp;
using core::TVarCompareOp;

namespace {

// Null on either side, or a value that has no text form, counts as no match instead of ending the
// run.
bool SoundMatch(int32_t sym, const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return false;
  std::string x, y;
  try {
    x = a.AsString();
    y = b.AsString();
  } catch (const core::EVariantError&) {
    return false;
  }
  // In the partial matches the second text is the partial one.
  switch (sym) {
    case SoundMatchSym:
      return core::QxSoundexMatch(x, y);
    case AnyOrderSoundMatchSym:
      return core::QxAlphaSoundexMatch(x, y);
    case SoundPartialMatchSym:
      return core::QxSoundexPartialMatch(y, x);
    default:
      return core::QxAlphaSoundexPartialMatch(y, x);
  }
}

bool IsAlltrue(const Variant& v) { return PlainEqual(v, Variant(int32_t{AlltrueResult})); }

}  // namespace

// Reads one Boolean function, its name being the current token. Only UBetweenSym and the sound
// matches expect a separate "(" here; the other cases go straight to their first argument. All of
// them share the closing ")" below.
void TSLP::Parser::BoolFn(Variant& v) {
  const int32_t tok = la_;
  Get();
  Variant a, b, c;
  bool r = false;
  switch (tok) {
    case IsBlankStringSym:
      Evaluation(a);
      r = core::VarToStr(a).empty();
      break;
    case IsNullFnSym:
      Evaluation(a);
      r = IsNullOrEmpty(a);
      break;
    case EmptySetSym:
      Evaluation(a);
      r = core::IsEmptySet(a);
      break;
    case SubsetSym:
    case IntersectsSym:
      Evaluation(a);
      Expect(CommaSym);
      Evaluation(b);
      r = tok == SubsetSym ? core::SubSet(a, b) : core::HasIntersection(a, b);
      break;
    case UBetweenSym:
      Expect(LParenSym);
      Evaluation(a);
      Expect(CommaSym);
      Evaluation(b);
      Expect(CommaSym);
      Evaluation(c);
      // Both bounds are inclusive, and a comparison that cannot be made counts as False: 5 between
      // 5 and 9 is True, 10 is not.
      r = SafeCompare(a, b, TVarCompareOp::GreaterEqual) &&
          SafeCompare(a, c, TVarCompareOp::LessEqual);
      break;
    default:  // the sound matches
      Expect(LParenSym);
      Evaluation(a);
      Expect(CommaSym);
      Evaluation(b);
      r = SoundMatch(tok, a, b);
      break;
  }
  Expect(RParenSym);
  // The override comes last, after the arguments are read, so the parser stands at the same token
  // whether or not it is on.
  v = Variant(s_.fAlwaysTrueEval || r);
}

// Reads one function of the range SqrtSym to RunFnSym. The first switch serves those with a
// grammar of their own and returns; the rest fall through to the shared reading of one to three
// arguments and are computed in the second switch.
void TSLP::Parser::Funct(Variant& v) {
  const int32_t tok = la_;
  Get();
  Variant a, b, c;
  switch (tok) {
    case NowSym:
    case DbDateSym:
      v = Variant::Date(core::LocalNow());
      return;
    case NowDateSym:
    case TruncDbDateSym:
      // A date is a count of days with the time as its fraction, so rounding down leaves midnight:
      // 45000.75 becomes 45000.
      v = Variant::Date(std::floor(core::LocalNow()));
      return;
    case LogonSym:
      v = Variant(s_.fGetLogonFn ? s_.fGetLogonFn() : core::GetNetworkName());
      return;
    case DecodeSym:
      Decode(v);
      return;
    case GreatestSym:
    case LeastSym:
      GreatestLeast(v, tok == GreatestSym);
      return;
    case OwnLineSym:
      OwnLine(v);
      return;
    case RunFnSym:
      RunFn(v);
      return;
    case SetSym:
      SetFn(v);
      return;
    case RemoveSym:
      RemoveFn(v);
      return;
    case DateAddSym:
      DateAddFn(v);
      return;
    case BaseDateSym:
      BaseDateFn(v);
      return;
    case ConcatSym: {
      Evaluation(a);
      // A single argument keeps its type: _CONCAT(5) stays a number, while _CONCAT(5, 6) gives the
      // text 56.
      if (la_ != CommaSym) {
        v = std::move(a);
      } else {
        std::string text = core::VarToStr(a);
        while (la_ == CommaSym) {
          Get();
          Variant e;
          Evaluation(e);
          text += core::VarToStr(e);
          // Checked after each piece, so an oversized text is caught before further pieces are
          // added to it.
          CheckTextSize(text.size());
        }
        v = Variant(std::move(text));
      }
      Expect(RParenSym);
      return;
    }
    case AssignSym: {
      const std::string name = ExpectName();
      Expect(CommaSym);
      Expression(a);
      Expect(RParenSym);
      // On a switched-off path the value has been read but the variable stays as it was; the
      // result is then a byte 0.
      if (s_.fActivePath) {
        Assign(name, a);
        v = std::move(a);
      } else {
        v = ByteValue(0);
      }
      return;
    }
    case OrLogicSym:
    case AndLogicSym: {
      Expression(a);
      Expect(CommaSym);
      Expression(b);
      Expect(RParenSym);
      // Both sides must be of Boolean type for plain logic. Otherwise only the all-true marker
      // counts: in the OR it wins over the other side, in the AND it gives way to it, so marker
      // AND False is False. Mixed values without the marker give False.
      const bool booleans = a.VarType() == core::varBoolean && b.VarType() == core::varBoolean;
      if (tok == OrLogicSym) {
        if (booleans)
          v = Variant(a.AsBoolean() || b.AsBoolean());
        else if (IsAlltrue(a) || IsAlltrue(b))
          v = ByteValue(AlltrueResult);
        else
          v = Variant(false);
      } else {
        if (booleans)
          v = Variant(a.AsBoolean() && b.AsBoolean());
        else if (IsAlltrue(a))
          v = std::move(b);
        else if (IsAlltrue(b))
          v = std::move(a);
        else
          v = Variant(false);
      }
      return;
    }
    default:
      break;
  }

  // One, two or three EVALUATION arguments.
  const int32_t count = tok == YmdSym || tok == MsgFnSym                             ? 3
                        : tok == ModSym || tok == NullValSym || tok == SetCompareSym ? 2
                                                                                     : 1;
  Evaluation(a);
  if (count >= 2) {
    Expect(CommaSym);
    Evaluation(b);
  }
  if (count >= 3) {
    Expect(CommaSym);
    Evaluation(c);
  }
  Expect(RParenSym);
  switch (tok) {
    case SqrtSym:
      v = Variant(std::sqrt(a.AsDouble()));
      break;
    case YmdSym:
      v = Variant::Date(core::EncodeDate(a.AsInteger(), b.AsInteger(), c.AsInteger()));
      break;
    case ModSym: {
      const int32_t x = a.AsInteger(), y = b.AsInteger();
      if (y == 0) throw core::EDivByZero();
      // Dividing the smallest int32 by -1 overflows, and the remainder by -1 is 0 in any case.
      // Otherwise the sign follows the dividend: -7 and 3 give -1.
      v = Variant(y == -1 ? 0 : x % y);
      break;
    }
    case UpperSym: {
      std::string text = core::VarToStr(a);
      // Changes ASCII letters only. The bytes of longer UTF-8 sequences lie above this range, so
      // they pass untouched and the text keeps its length.
      for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
      v = Variant(std::move(text));
      break;
    }
    case NullValSym:
      v = IsNullOrEmpty(a) ? std::move(b) : std::move(a);
      break;
    case TruncDateTimeSym:
      v = Variant::Date(std::trunc(a.AsDate()));
      break;
    case MsgFnSym:
      // The comparison only decides about the message; the first argument is the value of the call
      // either way, so the call can stand inside a larger condition.
      if (PlainEqual(a, b) && !s_.fSwitchOffMsg) s_.fReturnMsg = c.AsString();
      v = std::move(a);
      break;
    case SetCompareSym:
      v = Variant(core::SetsEqual(a, b));
      break;
    default:
      break;
  }
}

void TSLP::Parser::Decode(Variant& v) {
  // x, then key/value pairs, then exactly one default.
  Variant x;
  Evaluation(x);
  Expect(CommaSym);
  bool found = false;
  Variant result;
  for (;;) {
    Variant e;
    Evaluation(e);
    // What follows an item tells its role: ")" makes it the default, a comma makes it a key. For x
    // = 2 with 1, 'a', 2, 'b', 'c', the key 2 picks 'b', and 'c' is read but not used.
    if (la_ == RParenSym) {
      Get();
      if (!found) result = std::move(e);
      break;
    }
    if (la_ != CommaSym) {
      SynErr(88);
      // Leaving here also ends the loop when the text stops in the middle of the list.
      break;
    }
    Get();
    Variant value;
    Evaluation(value);
    // The first equal key wins; later pairs are still read to get past them.
    if (!found && PlainEqual(x, e)) {
      result = std::move(value);
      found = true;
    }
    Expect(CommaSym);
  }
  v = std::move(result);
}

void TSLP::Parser::GreatestLeast(Variant& v, bool greatest) {
  Variant a, b;
  Evaluation(a);
  Expect(CommaSym);
  Evaluation(b);
  if (la_ == CommaSym) {
    Get();
    // A plain name, read and ignored.
    if (la_ == identSym || la_ == identsSym)
      Get();
    else
      SynErr(identSym);
  }
  Expect(RParenSym);
  // The second value is taken only if it is strictly better, so equal or incomparable values leave
  // the first.
  const bool takeB = SafeCompare(b, a, greatest ? TVarCompareOp::Greater : TVarCompareOp::Less);
  v = takeB ? std::move(b) : std::move(a);
}

void TSLP::Parser::OwnLine(Variant& v) {
  core::TStringList path;
  path.Add("OwnLine");
  ReadPath(path);
  Expect(RParenSym);
  v = s_.fGetFieldValueFunction ? s_.fGetFieldValueFunction(path) : Variant(int32_t{1});
}

void TSLP::Parser::RunFn(Variant& v) {
  Variant text;
  Expression(text);
  std::vector<Variant> args;
  while (la_ == CommaSym) {
    Get();
    Variant e;
    Expression(e);
    args.push_back(std::move(e));
  }
  Expect(RParenSym);
  if (!s_.fActivePath) {
    v = ByteValue(1);
    return;
  }
  std::unique_ptr<TSLP> child = s_.MakeChild(false);
  // The arguments become variables p1, p2 and so on, inserted before the run: the text 'p1 + p2'
  // with 3 and 4 gives 7.
  for (size_t i = 0; i < args.size(); ++i)
    child->fVariableLU->Insert('p' + std::to_string(i + 1), args[i], false);
  RunChild(*child, core::VarToStr(text));
  v = child->fVarResult;
}

void TSLP::Parser::SetFn(Variant& v) {
  Variant set = core::VarCollectionCreate();
  // The check lets an empty argument list through, which yields an empty set.
  if (StartOf(OrExpressionStart())) {
    for (;;) {
      Variant e;
      Evaluation(e);
      core::AddToSet(e, set);
      if (la_ != CommaSym) break;
      Get();
    }
  }
  Expect(RParenSym);
  v = std::move(set);
}

void TSLP::Parser::RemoveFn(Variant& v) {
  Variant set;
  Evaluation(set);
  while (la_ == CommaSym) {
    Get();
    Variant e;
    Evaluation(e);
    core::RemoveFromSet(e, set);
  }
  Expect(RParenSym);
  v = std::move(set);
}

void TSLP::Parser::DateAddFn(Variant& v) {
  Variant d, n, kind;
  Evaluation(d);
  Expect(CommaSym);
  Evaluation(n);
  if (la_ == CommaSym) {
    Get();
    Evaluation(kind);
  }
  Expect(RParenSym);
  const std::string description = core::VarToStr(kind);
  // A unit left out or blank means plain addition, where 1 is a day and 0.5 twelve hours; with a
  // unit the amount must convert to an integer.
  if (description.empty())
    v = core::VarBinaryOp(d, n, core::TVarOp::Add);
  else
    v = Variant::Date(core::DateAdd(d.AsDate(), n.AsInteger(), description));
}

void TSLP::Parser::BaseDateFn(Variant& v) {
  Variant d, kind;
  Evaluation(d);
  if (la_ == CommaSym) {
    Get();
    Evaluation(kind);
  }
  Expect(RParenSym);
  const std::string description = core::VarToStr(kind);
  if (description.empty()) {
    const double days = std::trunc(d.AsDouble());
    // Casting a double outside the int64 range is undefined, so it is refused first. The negated
    // form also catches NaN, which fails both comparisons.
    if (!(days >= -9.2e18 && days <= 9.2e18))
      throw core::EVariantOverflowError(d.VarType(), core::varInt64);
    v = Variant(static_cast<int64_t>(days));
  } else {
    v = Variant::Date(core::BaseDate(d.AsDate(), description, 0));
  }
}

}  // namespace kov::security
