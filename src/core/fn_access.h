#pragma once

// A user's functional access: for each guarded function, the level at which
// the user may use it, out of the function's ordered acceptable values
// (lowest access first). Names and values match ignoring letter case, the
// first equal entry winning.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/objects/streamable.h"
#include "core/text/string_list.h"

namespace kov::core {

// One right.
class TFnAccess : public TStreamableObject {
 public:
  TFnAccess() = default;

  static const char* StaticClassName() { return "TFnAccess"; }
  CFactoryMadeClass ClassType() const override { return StreamableClassOf<TFnAccess>(); }
  static const TPropertyTable& ClassProperties();
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  // Position of the current value among the acceptable values, -1 when it
  // is not one of them.
  int32_t AccessIndex() const;
  const std::string& GetAccessValue() const { return fAccessValue; }
  // Replaces the value unconditionally when an override is pending (and
  // clears it); otherwise only when Val ranks higher (a right only rises).
  void SetAccessValue(const std::string& Val);
  // Replaces the value only when Val ranks lower (an unacceptable Val ranks
  // below every acceptable one).
  void LowerAccessValue(const std::string& Val);
  // Sets the value and makes the next SetAccessValue replace it whatever it is.
  void SetDefaultAccessValue(const std::string& Val);
  // SetAccessValue with the last acceptable value; the string list's index
  // error when there is none.
  void GiveHighestAccess();

  TStringList& AcceptableValues() { return fAcceptableValues; }
  const TStringList& AcceptableValues() const { return fAcceptableValues; }
  bool Disabled() const { return fDisabled; }
  void SetDisabled(bool value) { fDisabled = value; }
  bool AllwaysOverride() const { return fAllwaysOverride; }

  int32_t ProductID = 0;

  // From version 35: the override flag, the value, the acceptable values (as
  // a string list with objects), the product number; from version 84 the
  // disabled flag. Reading appends to the acceptable values held.
  void WriteToStream(TStream& AStream) override;
  void ReadFromStream(TStream& AStream) override;

 private:
  bool fAllwaysOverride = false;
  std::string fAccessValue;
  TStringList fAcceptableValues;
  bool fDisabled = false;
};

// The rights of one user: function names, each with its TFnAccess attached
// (the list owns them). Holders share the list through std::shared_ptr; the
// last holder to let go destroys it with its rights.
// Not thread-safe: one thread at a time.
class TFunctionalAccessList : public TStringList {
 public:
  // An empty list taking the next creation number.
  TFunctionalAccessList();
  static std::shared_ptr<TFunctionalAccessList> Create();

  int32_t CreationID() const { return fCreationID; }
  int32_t CreatedAgainstUser() const { return fCreatedAgainstUser; }
  void SetCreatedAgainstUser(int32_t value) { fCreatedAgainstUser = value; }

  // Adds a function name with its right.
  int32_t AddFnAccess(const std::string& FunctionName, std::shared_ptr<TFnAccess> Access);
  // The right of the first entry with that name, or of that index; nullptr
  // when absent.
  TFnAccess* GetFnAccess(const std::string& FunctionName) const;
  TFnAccess* GetFnAccess(int32_t Index) const;

  bool Enabled(const std::string& FunctionName) const;
  void SetAccessValue(const std::string& FunctionName, const std::string& Value);
  void LowerOnlyAccessValue(const std::string& FunctionName, const std::string& Value);
  std::string GetAccessValue(const std::string& FunctionName) const;
  // Default when the name has no right; otherwise whether Required is an
  // acceptable value at or below the current one and the right is enabled.
  bool HasRequiredFunctionalAccess(const std::string& FunctionString, const std::string& Required,
                                   int32_t ProductID, bool Default) const;
  // Default when the name has no right; otherwise whether the current value
  // ranks at or below Required (Disabled is not consulted).
  bool HaslteqfnAccess(const std::string& FunctionString, const std::string& Required,
                       int32_t ProductID, bool Default) const;

  // The whole list: the string-list form with the rights as objects.
  void WriteToStream(TStream& AStream) const;
  void ReadFromStream(TStream& AStream);

 private:
  int32_t fCreationID = 0;
  int32_t fCreatedAgainstUser = 0;
};

}  // namespace kov::core
