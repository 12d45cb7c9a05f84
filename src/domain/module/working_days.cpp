#include "domain/module/working_days.h"

#include <string>
#include <utility>

#include "entity/store/own_transaction.h"

namespace kov::domain {

namespace {

TResourceDiarysFactory& Factory() {
  static TResourceDiarysFactory factory;
  return factory;
}

}  // namespace

TResourceDiarysFactory SetResourceDiarysFactory(TResourceDiarysFactory factory) {
  return std::exchange(Factory(), std::move(factory));
}

std::unique_ptr<TResourceDiarys> getResDiaries() {
  if (!Factory()) throw EResourceDiarysMissing();
  return Factory()(entity::ThreadSession(), "RES");
}

}  // namespace kov::domain
