/*
 * Keeps the list of registered verbs and answers queries about the verbs of a class. Counting and
 * indexed access share one walk from the class up its parents, so the count and the indexes agree.
 */
#include "entity/base/verb_registry.h"

#include <memory>
#include <vector>

#include "core/json/json.h"
#include "entity/base/entity.h"

namespace kov::entity {

namespace {

std::vector<std::unique_ptr<TEntityVerbAction>>& Verbs() {
  // Built on first use, so it is ready for registrations made during start-up. Entries are held by
  // pointer and do not move when the vector grows; a verb handed out stays valid until its entry
  // is released.
  static std::vector<std::unique_ptr<TEntityVerbAction>> verbs;
  return verbs;
}

// Each visited class's own verbs, from the class towards TEntity.
template <class Visit>
void WalkVerbs(CEntity AClass, Visit visit) {
  // Visit returns false to end the whole walk, not just the current class.
  for (CEntity c = AClass; c != nullptr && c != &TEntity::StaticClass(); c = c->ClassParent())
    for (const auto& verb : Verbs())
      if (verb->IntroductionClass == c && !visit(*verb)) return;
}

}  // namespace

nlohmann::ordered_json TEntityVerbAction::ToJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["IntroductionClass"] = IntroductionClass ? IntroductionClass->ClassName() : std::string();
  json["Action"] = Action;
  json["LongDescription"] = LongDescription;
  json["Debug"] = Debug;
  return json;
}

void RegisterEntityVerbActions(CEntity AIntroductionClass, const std::string& AAction,
                               const std::string& ALongDescription) {
  auto verb = std::make_unique<TEntityVerbAction>();
  verb->IntroductionClass = AIntroductionClass;
  verb->Action = AAction;
  verb->LongDescription = ALongDescription;
  Verbs().push_back(std::move(verb));
}

int32_t getPotentialVerbActionCount(CEntity AClass) {
  int32_t count = 0;
  WalkVerbs(AClass, [&count](const TEntityVerbAction&) {
    ++count;
    return true;
  });
  return count;
}

const TEntityVerbAction* getPotentialVerbAction(CEntity AClass, int32_t Index) {
  const TEntityVerbAction* found = nullptr;
  int32_t at = 0;
  WalkVerbs(AClass, [&](const TEntityVerbAction& verb) {
    // If the class has C1 and its parent P1 and P2, index 2 passes C1 and P1 and stops at P2. A
    // negative index never matches, so the result stays null.
    if (at++ != Index) return true;
    found = &verb;
    return false;
  });
  return found;
}

void ReleaseVerbActionArray() { Verbs().clear(); }

size_t VerbActionCount() { return Verbs().size(); }

void ReleaseVerbActionsFrom(size_t count) {
  // Without the test a larger count would make resize append null entries, which WalkVerbs would
  // dereference.
  if (count < Verbs().size()) Verbs().resize(count);
}

}  // namespace kov::entity
