/*
 * Forces the first-use registration of four custom variant types by calling their accessors.
 */
#include "core/variant/custom_variants.h"

#include "core/stream/file_blob.h"
#include "core/stream/history_array.h"
#include "core/stream/tag_array.h"
#include "core/variant/variant_collection.h"

namespace kov::core {

// The calls matter for their side effect, so the results are discarded.
void RegisterCustomVariantTypes() {
  (void)FileBlobTypeVT();
  (void)TagTypeVT();
  (void)CollectionVT();
  (void)HistoryArrayVT();
}

}  // namespace kov::core
