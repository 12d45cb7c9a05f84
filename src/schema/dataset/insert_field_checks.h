#pragma once

// The field checks a dataset's post of a new row makes, worked out at the
// first such post and kept for the next ones. Most columns' check reads no
// value (EligibilityIgnoresData): its answer is the same at every post
// while the column keeps the rights it had, so it is asked once; the
// columns whose check reads the value, and history columns, are asked at
// every post. The kept answers hold while the dataset's column list holds
// the same descriptions and each answered column has the same mandatory
// flag, link rights, value rules count, default rights and table rights;
// the dataset forgets them whenever its fields are made again (open,
// close).
//
// Not thread-safe: one thread at a time (its dataset's).

#include <cstdint>
#include <vector>

#include "core/db/security.h"

namespace kov::schema {

class TField;
class TFieldInfo;
class TFieldInfoList;
class TQueryFieldInfo;
class TTableFieldInfo;
class TTableInfo;

// The description a dataset's field is checked by: the list's at the
// field's place, else the field's own.
TFieldInfo* FieldInfoIn(const TFieldInfoList& List, const TField& Field);

class TInsertFieldChecks {
 public:
  enum class TStepKind : uint8_t {
    // The check is given the field's current value.
    kValue,
    // The check is given the field's history array.
    kHistory,
    // A column whose check reads no value but refused when answered once:
    // asked again (without a value) at every post, for its message.
    kRefusedBlind,
  };
  struct TStep {
    TField* Field;
    TStepKind Kind;
  };

  // Whether the kept steps were worked out for List as it is now and every
  // column answered once still has the rights it was answered with.
  bool Holds(const TFieldInfoList& List) const;
  void Forget();

  // Working the steps out, field by field in the order they are checked;
  // they hold once Complete is called.
  void Begin(const TFieldInfoList& List);
  void Complete() { ready_ = true; }
  void AddStep(TField& Field, TStepKind Kind);
  // A column whose check reads no value, answered as Passed: a passed
  // column takes no step.
  void AddAnswered(TField& Field, TFieldInfo& Info, bool Passed);

  const std::vector<TStep>& Steps() const { return steps_; }

 private:
  // What a value-blind check's answer depends on.
  struct TRights {
    TFieldInfo* info = nullptr;
    TQueryFieldInfo* query = nullptr;
    TTableFieldInfo* column = nullptr;
    TTableInfo* table = nullptr;
    int32_t rules = 0;
    core::TSecurity defaults;
    core::TSecurity tableRights;
    bool mandatory = false;
    bool linkRights = false;

    // The rights of Info's stored column as they are now; Query is Info as
    // a query column (null for none), found once when the entry is made.
    static TRights Of(TFieldInfo& Info, TQueryFieldInfo* Query);
    bool operator==(const TRights& other) const;
  };
  struct TAnswered {
    TField* field;
    TRights rights;
  };

  const TFieldInfoList* list_ = nullptr;
  size_t listCount_ = 0;
  bool ready_ = false;
  std::vector<TAnswered> answered_;
  std::vector<TStep> steps_;
};

}  // namespace kov::schema
