/*
 * Keeps the one process-wide factory of working-day readers in a local static, so it exists from
 * its first use. While it is empty, getResDiaries throws and TryGetResDiaries returns null.
 */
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
  // The exchange takes no lock, so it must not run beside calls that ask for readers.
  return std::exchange(Factory(), std::move(factory));
}

std::unique_ptr<TResourceDiarys> getResDiaries() {
  if (!Factory()) throw EResourceDiarysMissing();
  return Factory()(entity::ThreadSession(), "RES");
}

std::unique_ptr<TResourceDiarys> TryGetResDiaries(database::TQ3Database& session,
                                                  const std::string& resourceTable) {
  return Factory() ? Factory()(session, resourceTable) : nullptr;
}

}  // namespace kov::domain
