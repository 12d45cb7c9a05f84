/*
 * Holds the single explicit instantiation that the header's extern template declaration relies on.
 */
#include "containers/older_dynamic_array.h"

namespace kov::containers {

template class GDynArray<TDependentFileSig>;

}  // namespace kov::containers
