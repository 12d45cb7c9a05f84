/*
 * Calls the accessors of four custom variant types in a fixed order and discards what they return.
 */
#include "core/custom_variants.h"

#include "core/file_blob.h"
#include "core/history_array.h"
#include "core/tag_array.h"
#include "core/variant_collection.h"

namespace kov::core {

void RegisterCustomVariantTypes() {
  (void)FileBlobTypeVT();
  (void)TagTypeVT();
  (void)CollectionVT();
  (void)HistoryArrayVT();
}

}  // namespace kov::core
