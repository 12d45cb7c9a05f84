#pragma once

// The chain of calculated fields being expanded, held for the time one
// field's text is built and expanded.

#include <string>
#include <vector>

#include "platform/exception.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

// Keeps the chain of calculated fields being expanded; a field met again
// inside its own expansion is a cycle.
// Not thread-safe: one generator's stack.
class FnFieldFrame {
 public:
  FnFieldFrame(std::vector<const TTableFunctionFieldInfo*>& stack,
               const TTableFunctionFieldInfo* fn, const std::string& table)
      : stack_(stack) {
    for (const TTableFunctionFieldInfo* f : stack_)
      if (f == fn)
        throw Exception("The calculated field " + fn->FieldName + " of the table " + table +
                        " refers to itself");
    stack_.push_back(fn);
  }
  ~FnFieldFrame() { stack_.pop_back(); }
  FnFieldFrame(const FnFieldFrame&) = delete;
  FnFieldFrame& operator=(const FnFieldFrame&) = delete;

 private:
  std::vector<const TTableFunctionFieldInfo*>& stack_;
};

}  // namespace kov::sql
