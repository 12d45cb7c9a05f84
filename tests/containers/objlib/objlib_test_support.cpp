/*
 * Expands the class-definition macro once each for Tracked and Other, naming TObject as base.
 */
#include "objlib_test_support.h"

namespace kov::containers::objlib_test {

KOV_OBJLIB_DEFINE_CLASS(Tracked, TObject)
KOV_OBJLIB_DEFINE_CLASS(Other, TObject)

}  // namespace kov::containers::objlib_test
