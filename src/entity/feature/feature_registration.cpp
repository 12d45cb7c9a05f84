/*
 * Binds the feature entity classes to their table codes together with the notebook validators, and
 * undoes both.
 */
#include "entity/feature/feature_registration.h"

#include "entity/feature/filter_selection.h"
#include "entity/feature/most_recently_used.h"
#include "entity/feature/notebook_node.h"
#include "entity/feature/notebook_validators.h"
#include "entity/feature/shared_notebook.h"
#include "entity/registry/entity_registries.h"

namespace kov::entity {

std::vector<std::string> FeatureEntityTables() { return {"MRU", "FLT", "NTB", "NTN"}; }

void RegisterFeatureEntities() {
  // The MRU binding stands for the whole set: when it is there, the rest is skipped too.
  if (getEntityClassFromTable("MRU") != nullptr) return;
  RegisterEntityClass("MRU", &TKovMostRecentlyUsed::StaticClass());
  RegisterEntityClass("FLT", &TKovFilterSelection::StaticClass());
  RegisterEntityClass("NTB", &TSharedNoteBook::StaticClass());
  RegisterEntityClass("NTN", &TNotebookNode::StaticClass());
  RegisterNotebookValidators();
}

void UnregisterFeatureEntities() {
  // Works from FeatureEntityTables, so a table bound above must be listed there as well.
  for (const std::string& table : FeatureEntityTables())
    GetTableMappingRegistry().UnregisterEntityClass(table);
  UnregisterNotebookValidators();
}

}  // namespace kov::entity
