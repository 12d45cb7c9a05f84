#pragma once

// The custom variant types of the data layers: file blobs, tag arrays,
// collections and history arrays. Each type registers itself on first use;
// start-up calls RegisterCustomVariantTypes so that registration happens on
// the start-up thread, before requests run.

namespace kov::core {

void RegisterCustomVariantTypes();

}  // namespace kov::core
