/*
 * Picks the text type and size for a set-of-links column by testing whether its declared type is
 * already text.
 */
#include "schema/fields/set_of_links_text.h"

#include "schema/fields/field_info.h"

namespace kov::schema {

TSetOfLinksText SetOfLinksText(TFieldInfo& Field) {
  const core::TFieldType declared = Field.FieldType();
  if (declared == core::ftString || declared == core::ftWideString)
    return {declared, Field.GetSize()};
  return {core::ftWideString, kSetOfLinksTextSize};
}

}  // namespace kov::schema
