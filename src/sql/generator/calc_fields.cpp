// Calculated fields: rendered as an inline expression, an inline correlated
// sub-query, or a call of the stored function made for them.

#include "core/log/core_log.h"
#include "core/text/sql_text.h"
#include "core/text/string_utils.h"
#include "platform/utf16.h"
#include "sql/data_layer_settings.h"
#include "sql/database.h"
#include "sql/expressions/sql_assert.h"
#include "sql/expressions/sql_identifier.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/fitness_criteria.h"
#include "sql/generator/fn_field_frame.h"
#include "sql/generator/generator.h"
#include "sql/generator/param_markers.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

namespace {

constexpr const char* kDummyString =
    "DummyStringDummyStringDummyStringDummyStringDummyStringDummyStringDummyStringDummyString";

// The dot counts as part of a word, so "T.Col" or "1.5" reaches the field lookup in one piece and
// is not split into two names.
bool IsCalcWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c == '.';
}

// Finds the placeholder in an upper-cased copy, so its case does not matter, and cuts the pieces
// from the original text. Literals and comments are not skipped. With alias T, "BaseAlias.X"
// becomes "T.X".
std::string ReplaceBaseAlias(const std::string& text, const std::string& alias) {
  std::string out;
  const std::string upper = UpperText(text);
  size_t from = 0;
  for (size_t at; (at = upper.find("BASEALIAS", from)) != std::string::npos; from = at + 9)
    out += text.substr(from, at - from) + alias;
  return out + text.substr(from);
}

}  // namespace

std::string TQ3DBSQL::DBCFFnFormat(const std::string& FnName, const std::string& Params,
                                   const std::string&) {
  return StoredFnPrefix() + FnName + "(" + Params + ")";
}

// Writes the placeholder rather than the alias; GetSubQueryForFnField puts the real alias in once
// the whole text is built.
std::string TQ3DBSQL::GetBaseField(const std::string& BaseField, const std::string&) {
  return "BaseAlias." + BaseField;
}

// Wraps from the inside out: null replacement, lower limit, upper limit. The replacement is
// therefore limited as well: with null value 0, minimum 1 and maximum 5, a null ends up as 1. An
// empty limit adds no wrapper.
std::string TQ3DBSQL::ApplyFnFieldLimits(const std::string& Expr, const std::string& NullValue,
                                         const std::string& MinValue, const std::string& MaxValue,
                                         core::TFieldType FieldType) {
  std::string out = Expr;
  if (!NullValue.empty()) out = NullVal(out, NullValue, FieldType);
  if (!MinValue.empty()) out = GreatestVal(out, MinValue, FieldType);
  if (!MaxValue.empty()) out = LeastVal(out, MaxValue, FieldType);
  return out;
}

// Builds the argument list of a stored function call. The order of the blocks is the order of the
// arguments, so it must agree with the parameters the function was created with.
std::string TQ3DBSQL::GetSFParams(const TTableFunctionFieldInfo& fn, const std::string& ParamStr) {
  std::string list;
  for (const std::string& df : fn.DrivingFields) list += ",BaseAlias." + df;
  if (fn.FunctionParameterCount > 0) {
    for (int32_t n = 1; n <= fn.FunctionParameterCount; ++n) list += ", #PARAM" + std::to_string(n);
    // Fills the #PARAM markers while the list holds only driving fields and parameters; the blocks
    // after it are not touched by this call.
    AddParamsToString(list, ParamStr);
  }
  // These markers stay in the text until AddDateParametersToString turns them into named date
  // parameters.
  if (fn.DateSensitive) list += ", #START, #END";
  if (fn.HasRESOwnLine) list += ", " + GetOwnlineParameterString("RES");
  if (fn.HasUSROwnLine) list += ", " + GetOwnlineParameterString("USR");
  if (fn.HasFilterParameter) {
    // The session's default filter may change within the session.
    if (GetFilterName().empty()) NoteReadBeyondItems();
    // This name stands for variables of the surrounding SQL, so both go in unquoted; quoted, they
    // would be plain strings.
    if (GetFilterName() == "@FilterName") {
      list += ", @FilterName, @FilterParam";
    } else if (GetFilterName().empty()) {
      list += ", " + core::QuotedStr(fDB ? fDB->fDefaultFilter : std::string()) + ", " +
              core::QuotedStr(fDB ? fDB->fDefaultFilterParams : std::string());
    } else {
      list += ", " + core::QuotedStr(GetFilterName()) + ", " + core::QuotedStr(GetFilterParams());
    }
  }
  if (fDB && fDB->AddRunAtParameter()) {
    NoteReadBeyondItems();  // the clock
    list += ", " + AddParameterGetSQLToAdd("RunAt", core::ftDateTime);
    Params().ParamByName("RunAt").SetAsDateTime(core::LocalNow());
  }
  // Each block starts with a comma, so the first character is always a surplus one: ",BaseAlias.A,
  // #START" becomes " BaseAlias.A, #START".
  if (!list.empty()) list[0] = ' ';
  return list;
}

// Resolves one name to SQL text. Attribute names go to their own sub-query, and names without
// calculated field information are handled next; the rest become a dummy constant, a stored
// function call or inline SQL. fnFldInfo is set only for a calculated field, which tells callers
// what they got. GetConstituentFields calls back into this method for each word of an inline
// formula.
std::string TQ3DBSQL::GetSubQueryForFnField(const TTableInfo* Tbl, const std::string& TblAlias,
                                            const std::string& Fld, bool& HasTotalComponents,
                                            const TTableFunctionFieldInfo*& fnFldInfo,
                                            bool AllowUseStoredFn, std::string ParamStr,
                                            bool wrapBrackets) {
  HasTotalComponents = false;
  fnFldInfo = nullptr;
  if (StartsWith(Fld, "ATTR_")) return GetSubQueryForAttrField(Tbl, TblAlias, Fld.substr(5));
  std::string name = Fld;
  const size_t bracket = name.find('(');
  // Parameters written in the name replace those passed in: "Foo(1,2)" gives the name "Foo" and
  // the parameters "1,2". The last character is dropped as the closing bracket without being
  // looked at.
  if (bracket != std::string::npos) {
    ParamStr = name.substr(bracket + 1);
    if (!ParamStr.empty()) ParamStr.pop_back();
    name.resize(bracket);
  }
  const TTableFunctionFieldInfo* fn = nullptr;
  if (Tbl) {
    fn = Tbl->GetFunctionFieldInfo(name);
    if (!fn) fn = Tbl->GetFunctionFieldInfoByDescription(name);
  }
  // A column of the table gets the alias in front. Anything else comes back unchanged, which lets
  // GetConstituentFields send keywords, numbers and function names through here as well.
  if (!fn) {
    if (IsFitnessFieldName(name))
      return FitnessExpansion(Tbl, TblAlias, ParamStr);
    if (SameText(name, "PREFERENCE")) return PreferenceExpansion(Tbl, TblAlias, ParamStr);
    if (Tbl && Tbl->FindField(name)) return TblAlias + "." + name;
    return Fld;
  }
  fnFldInfo = fn;
  // In this mode the formula is not rendered; a constant matching the field's type takes its
  // place. fnFldInfo is already set, so the caller still learns the type.
  if (UseDummyCalcFields()) {
    switch (fn->FieldType) {
      case core::ftString:
      case core::ftWideString:
        return core::QuotedStr(kDummyString);
      case core::ftSmallint:
      case core::ftInteger:
      case core::ftWord:
      case core::ftLargeint:
        return "1";
      case core::ftBoolean:
        return SQLBooleanFieldValue(true);
      case core::ftFloat:
      case core::ftCurrency:
      case core::ftBCD:
        return "1.1";
      case core::ftDate:
        NoteReadBeyondItems();
        return SQLDate(core::LocalNow());
      case core::ftDateTime:
        NoteReadBeyondItems();
        return SQLDateTime(core::LocalNow());
      default:
        return "0";
    }
  }
  const std::string tableName = Tbl->TableName();
  // Must exist before the formula is expanded: nested fields come back to this method, and the
  // chain is what reveals a field that reaches itself.
  FnFieldFrame frame(fnFieldStack_, fn, tableName);
  std::string result;
  // The test of fDB comes first because later terms dereference it. A field without a From clause
  // is called as a function only if AddDualToCF() allows it.
  const bool useStored = fDB && (fDB->UseDBCalcFields() || fn->ForceDBCalcField) &&
                         AllowUseStoredFn && !fn->DisallowStoredFunction && !fNoStoredFunctions &&
                         (!fn->From.empty() || fDB->AddDualToCF()) &&
                         // The function's name goes into the statement as it
                         // is; a name that is not a plain identifier is never
                         // called, the sub-select stands in for it.
                         (fn->DBFnName.empty() || IsPlainSqlIdentifier(fn->DBFnName, true));
  if (useStored) {
    if (fBeforeExpandOutDBCalcField) fBeforeExpandOutDBCalcField(*fn, *Tbl);
    const std::string fnName =
        fn->DBFnName.empty() ? GetDBFnNAme(tableName, fn->FieldName) : fn->DBFnName;
    result = DBCFFnFormat(fnName, GetSFParams(*fn, ParamStr), fn->NullValue);
  } else {
    // With a From clause the field is a sub-select of its own; without one, Calc is an expression
    // over the columns of the outer row.
    if (!fn->From.empty()) {
      if (wrapBrackets) result += "(";
      result += "Select " + DataLayerSettings().StandardFnFieldHint + " " + fn->Calc + " From " +
                fn->From + " ";
      ++SubQuerySelects;
      // Link joins the sub-select to the outer row, by the ID field unless BaseField names another
      // column. The condition is then copied as written, whereas without a link its words are
      // expanded as fields of the outer table.
      if (!fn->Link.empty()) {
        const std::string base = fn->BaseField.empty() ? Tbl->IDFieldName() : fn->BaseField;
        result += "where " + GetBaseField(base, TblAlias) + " = " + fn->Link + " ";
        if (!fn->Condition.empty()) result += "and " + fn->Condition;
      } else if (!fn->Condition.empty()) {
        result += "where " + GetConstituentFields(Tbl, TblAlias, fn->Condition);
      }
      if (wrapBrackets) result += ")";
    } else {
      // Brackets are put here whatever wrapBrackets says, so that operators around the field
      // cannot bind to part of the expression. Only this form reports total components.
      result = '(' + GetConstituentFields(Tbl, TblAlias, fn->Calc) + ")";
      HasTotalComponents = !fn->Numerator.empty();
    }
    // Limits and cast wrap the inline forms only; a stored function call is left as DBCFFnFormat
    // made it.
    if (!fn->NullValue.empty() || !fn->MinValue.empty() || !fn->MaxValue.empty())
      result = ApplyFnFieldLimits(result, fn->NullValue, fn->MinValue, fn->MaxValue, fn->FieldType);
    if (fn->FieldType != core::ftUnknown) result = CastType(result, fn->FieldType);
  }
  // Both branches may have written the placeholder, so it is replaced after they meet.
  result = ReplaceBaseAlias(result, TblAlias);
  if (!ParamStr.empty()) AddParamsToString(result, ParamStr);
  return " /*  " + fn->FieldName + "  */ " + result;
}

// Scans a formula once and replaces each word by its expansion. String literals and comments are
// copied, so in "Qty + 'Qty'" only the first Qty is looked up. Expansions go straight to the
// output and are not scanned again.
std::string TQ3DBSQL::GetConstituentFields(const TTableInfo* Tbl, const std::string& TblAlias,
                                           const std::string& Calc) {
  std::string out;
  bool inQuote = false, inComment = false;
  size_t i = 0;
  const size_t n = Calc.size();
  while (i < n) {
    const char c = Calc[i];
    if (inComment) {
      if (c == '*' && i + 1 < n && Calc[i + 1] == '/') {
        out += "*/";
        i += 2;
        inComment = false;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    // A doubled quote inside a literal flips the flag twice and so leaves the scan inside the
    // literal.
    if (c == '\'') {
      inQuote = !inQuote;
      out += c;
      ++i;
      continue;
    }
    if (!inQuote && c == '/' && i + 1 < n && Calc[i + 1] == '*') {
      out += "/*";
      i += 2;
      inComment = true;
      continue;
    }
    if (inQuote || !IsCalcWordChar(c)) {
      out += c;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && IsCalcWordChar(Calc[j])) ++j;
    bool totals = false;
    const TTableFunctionFieldInfo* fn = nullptr;
    out += GetSubQueryForFnField(Tbl, TblAlias, Calc.substr(i, j - i), totals, fn, true,
                                 std::string(), true);
    i = j;
  }
  return out;
}

// Gives the numerator and denominator of a ratio field as two extra columns, for alias Rate
// "Rate_N" and "Rate_D". The text starts with a comma, ready to follow an existing column; a field
// without a numerator adds nothing.
std::string TQ3DBSQL::AddTotalComponentFields(const std::string& FieldAlias, const TTableInfo* Tbl,
                                              const std::string& TblAlias,
                                              const TTableFunctionFieldInfo& FnFld) {
  if (FnFld.Numerator.empty()) return std::string();
  bool totals = false;
  const TTableFunctionFieldInfo* fn = nullptr;
  const std::string num =
      GetSubQueryForFnField(Tbl, TblAlias, FnFld.Numerator, totals, fn, true, std::string(), true);
  const std::string den = GetSubQueryForFnField(Tbl, TblAlias, FnFld.Denominator, totals, fn, true,
                                                std::string(), true);
  return ", (" + num + ") as " + FieldAlias + "_N, (" + den + ") as " + FieldAlias + "_D";
}

// Renders the field at an index. A field without a table is an expression whose #FNFLD references
// are expanded; with a table, the nine-character prefix selects attribute or calculated field, and
// any other column gives an empty string.
std::string TQ3DBSQL::GetSubQueryForFnFieldIndex(int32_t Index, bool& HasTotalComponents,
                                                 const TTableFunctionFieldInfo*& FnField) {
  HasTotalComponents = false;
  FnField = nullptr;
  SqlAssert(Index >= 0 && Index < FieldCount(),
            "Field Index out of range in GetSubQueryForFnFieldIndex");
  const TSQLField f = GetField(static_cast<uint16_t>(Index));
  if (f.Table.empty()) return '(' + ExpandOutFnFields(f.Field) + ")";
  if (StartsWith(f.Field, "Q3Attrfn_"))
    return GetSubQueryForAttrField(GetTblInfoforTblDescr(f.Table), f.Table, f.Field.substr(9));
  if (!StartsWith(f.Field, "Q3Calcfn_")) return std::string();
  const std::string name = f.Field.substr(9);
  if (StartsWith(name, "Attr_"))
    return GetSubQueryForAttrField(GetTblInfoforTblDescr(f.Table), f.Table, name.substr(5));
  // A zero date means the field has none of its own, so the object's date is used.
  const TDateTime end = f.EndDate != 0 ? f.EndDate : EndDate();
  const TDateTime start = f.StartDate != 0 ? f.StartDate : StartDate();
  CheckCalcFieldParameters(GetTblInfoforTblDescr(f.Table), f.Field, f.ParametersString, f.Alias);

  // The field's own filter stands in for the object's during the call.
  struct FilterSwap {
    Tq3SQL& sql;
    std::string name, params;
    bool active;
    // Restoring in the destructor puts the object's filter back even when the rendering throws.
    ~FilterSwap() {
      if (!active) return;
      sql.SetTrueFilterName(name);
      sql.SetTrueFilterParams(params);
    }
  } swap{*this, TrueFilterName(), TrueFilterParams(), !f.FilterName.empty()};
  if (swap.active) {
    SetTrueFilterName(f.FilterName);
    SetTrueFilterParams(f.FilterParams);
  }
  std::string text =
      GetSubQueryForFnField(GetTblInfoforTblDescr(f.Table), f.Table, name, HasTotalComponents,
                            FnField, true, f.ParametersString, true);
  // Comes after the rendering because the date markers may stem from the function's arguments or
  // from a nested field.
  AddDateParametersToString(text, start, end, f.ParametersString);
  return text;
}

// The first field with the alias wins, compared without regard to case; an unknown alias gives an
// empty string.
std::string TQ3DBSQL::GetSubQueryForFnFieldAlias(const std::string& Alias) {
  const std::string upper = UpperText(Alias);
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    if (UpperText(GetField(i).Alias) != upper) continue;
    bool totals = false;
    const TTableFunctionFieldInfo* fn = nullptr;
    return GetSubQueryForFnFieldIndex(i, totals, fn);
  }
  return std::string();
}

namespace {

// Calls `onReference` for each "#FNFLD(" name ")" of the text with the
// trimmed name as written; text outside references is copied.
template <class F>
std::string MapFnFieldReferences(const std::string& text, F onReference) {
  std::string out;
  std::string rest = text;
  while (true) {
    const int32_t pos =
        core::StrIgnorePos(std::string_view("#FNFLD("), std::string_view(rest), false, u'\'');
    if (pos == 0) break;
    // The search answers a one-based position in UTF-16 units, while rest is UTF-8. Converting the
    // text before the match back gives the byte offset: in "é#FNFLD(A)" the position is 2 and so
    // is the offset, as é takes two bytes.
    const std::u16string wide = ToUtf16(rest);
    const size_t at = FromUtf16(std::u16string_view(wide).substr(0, pos - 1)).size();
    const int32_t close =
        core::StrIgnorePos(std::string_view(")"), std::string_view(rest), false, u'\'', pos + 7);
    if (close == 0) throw Exception("#FNFLD( without corresponding )");
    const size_t closeAt = FromUtf16(std::u16string_view(wide).substr(0, close - 1)).size();
    const std::string name(core::Trim(rest.substr(at + 7, closeAt - at - 7)));
    out += rest.substr(0, at) + onReference(name);
    // Drops the handled part together with its bracket, so replacement text is never searched.
    // ReplaceFnFieldAliasInString relies on this, since it returns a new #FNFLD reference.
    rest.erase(0, closeAt + 1);
  }
  return out + rest;
}

}  // namespace

// Removes the quotes before calling OnAlias, so #FNFLD('A') and #FNFLD(A) name the same field.
std::string MapFnFieldAliases(const std::string& Text,
                              const std::function<std::string(const std::string&)>& OnAlias) {
  return MapFnFieldReferences(Text, [&](const std::string& name) {
    return OnAlias((!name.empty() && name[0] == '\'') ? core::UnQuotedStr(name, u'\'') : name);
  });
}

std::string TQ3DBSQL::ExpandOutFnFields(const std::string& AString) {
  return MapFnFieldAliases(
      AString, [this](const std::string& alias) { return GetSubQueryForFnFieldAlias(alias); });
}

// A reference to another alias is written back with its quotes, if it had them; only the spaces
// around the name are lost.
std::string ReplaceFnFieldAliasInString(const std::string& Text, const std::string& OldAlias,
                                        const std::string& NewAlias) {
  return MapFnFieldReferences(Text, [&](const std::string& name) {
    const std::string alias =
        (!name.empty() && name[0] == '\'') ? core::UnQuotedStr(name, u'\'') : name;
    return "#FNFLD(" + (UpperText(alias) == UpperText(OldAlias) ? NewAlias : name) + ")";
  });
}

void TQ3DBSQL::ReplaceConditionFieldsAlias(const std::string& OldAlias,
                                           const std::string& NewAlias) {
  SetCondition(ReplaceFnFieldAliasInString(Condition(), OldAlias, NewAlias));
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    TSQLField f = GetField(i);
    // Only a field without a table holds an expression that can contain references; in the others
    // Field is a column name.
    if (!f.Table.empty()) continue;
    f.Field = ReplaceFnFieldAliasInString(f.Field, OldAlias, NewAlias);
    SetField(i, f);
  }
}

}  // namespace kov::sql
