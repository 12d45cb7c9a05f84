#pragma once

// Symbol numbers of the security logic language's tokens. The numbers are
// also the error codes of "<token> expected", so they must not change.

#include <cstdint>
#include <string_view>

namespace kov::security::slp {

enum Symbol : int32_t {
  EOFSYMB = 0, identSym = 1, identsSym = 2, stringSym = 3, integerSym = 4, floatSym = 5,
  CustomFnIdentSym = 6,
  SemicolonSym = 7, ColonSym = 8, EqualSym = 9, AndSym = 10, OrSym = 11, NullEqualSym = 12,
  GreaterEqualSym = 13, LessEqualSym = 14, NotEqualSym = 15, LessSym = 16, GreaterSym = 17,
  InSym = 18, BetweenSym = 19, LikeSym = 20, IsSym = 21, NullSym = 22, PlusSym = 23,
  MinusSym = 24, TimesSym = 25, SlashSym = 26, NotSym = 27, LParenSym = 28, RParenSym = 29,
  IsBlankStringSym = 30, IsNullFnSym = 31, SubsetSym = 32, CommaSym = 33, EmptySetSym = 34,
  IntersectsSym = 35, UBetweenSym = 36, SoundMatchSym = 37, AnyOrderSoundMatchSym = 38,
  SoundPartialMatchSym = 39, AnyOrderSoundPartialMatchSym = 40, IdArraySym = 41, MsgSym = 42,
  TrueSym = 43, FalseSym = 44, FilterOpenSym = 45, FilterCloseSym = 46, PointSym = 47,
  SqrtSym = 48, YmdSym = 49, ModSym = 50, UpperSym = 51, NullValSym = 52, ConcatSym = 53,
  NowSym = 54, DbDateSym = 55, NowDateSym = 56, TruncDbDateSym = 57, TruncDateTimeSym = 58,
  DateAddSym = 59, BaseDateSym = 60, DecodeSym = 61, GreatestSym = 62, LeastSym = 63,
  OrLogicSym = 64, AndLogicSym = 65, LogonSym = 66, OwnLineSym = 67, MsgFnSym = 68,
  SetSym = 69, RemoveSym = 70, SetCompareSym = 71, AssignSym = 72, RunFnSym = 73,
  LBraceSym = 74, RBraceSym = 75, WhileSym = 76, UWhileSym = 77, WhileParenSym = 78,
  UWhileParenSym = 79, FunctionSym = 80, CaseMsgSym = 81, CaseSym = 82, WhenSym = 83,
  ThenSym = 84, ElseSym = 85, EndSym = 86, NOSYMB = 87
};

inline constexpr int32_t MaxT = 87;

// The written form of a fixed token (7..86), or the class name (0..6).
std::string_view SymbolName(int32_t sym);

}  // namespace kov::security::slp
