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

#include <cstddef>
#include <cstdint>
#include <memory>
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

// What of a dataset's fields sizes the work buffer of a post's field
// checks: the largest field's data size, and the blob fields, whose stored
// size in the row counts at each post. A field's sizes are fixed when it
// is made: these hold until the fields are made again.
class TPostWorkSizes {
 public:
  bool Known() const { return known_; }
  void Learn(const std::vector<std::unique_ptr<TField>>& Fields);
  void Forget();
  int32_t Largest() const { return largest_; }
  const std::vector<TField*>& Blobs() const { return blobs_; }

 private:
  bool known_ = false;
  int32_t largest_ = 0;
  std::vector<TField*> blobs_;
};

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
    // Info as a query column, or as a stored column (at most one is set).
    TQueryFieldInfo* query = nullptr;
    TTableFieldInfo* stored = nullptr;
    // The stored column whose rights answer the check.
    TTableFieldInfo* column = nullptr;
    TTableInfo* table = nullptr;
    int32_t rules = 0;
    core::TSecurity defaults;
    core::TSecurity tableRights;
    bool mandatory = false;
    bool linkRights = false;

    // The rights Info is checked with as they are now.
    static TRights Of(TFieldInfo& Info);
    // The stored column that answers the check now.
    TTableFieldInfo* ColumnNow() const;
    // Whether the description still has these rights.
    bool Hold() const;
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
