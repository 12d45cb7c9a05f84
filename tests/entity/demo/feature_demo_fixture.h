#pragma once

// The demonstration database with the feature entities (MRU, FLT, NTB,
// NTN) and the notebook validators registered, taken out again afterwards
// when they were not registered before; the suite's tests share its server,
// each test's writes undone.

#include "demo/entity_demo_fixture.h"
#include "entity/feature/feature_registration.h"
#include "entity/registry/entity_registries.h"

namespace kov::entity::testing {

class FeatureDemoTest : public RestoringEntityDemoTest {
 protected:
  FeatureDemoTest()
      : savedClasses_(EntityClassCount()),
        registered_(getEntityClassFromTable("MRU") != nullptr) {
    RegisterFeatureEntities();
  }
  ~FeatureDemoTest() override {
    if (registered_) return;
    UnregisterFeatureEntities();
    ReleaseEntityClassesFrom(savedClasses_);
  }

 private:
  size_t savedClasses_;
  bool registered_;
};

}  // namespace kov::entity::testing
