#pragma once

#include "web/frame.h"

namespace kov::server::counted_form {

// A form of the page layer that counts the forms alive in `alive`, so a
// test sees when one is freed.
class CountedForm : public web::Form {
 public:
  explicit CountedForm(int& alive) : alive_(alive) { ++alive_; }
  ~CountedForm() override { --alive_; }

 private:
  int& alive_;
};

}  // namespace kov::server::counted_form
