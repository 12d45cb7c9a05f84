/*
 * Default bodies for the row and field methods: each raises EAbstractError, so a derived dataset
 * may leave them out and fails only when one is called.
 */
#include "core/db/dataset.h"

namespace kov::core {

bool TDataSet::Eof() { throw EAbstractError(); }
void TDataSet::Next() { throw EAbstractError(); }
int32_t TDataSet::FieldCount() { throw EAbstractError(); }
TFieldType TDataSet::FieldDataType(int32_t) { throw EAbstractError(); }
std::string TDataSet::FieldName(int32_t) { throw EAbstractError(); }
uint16_t TDataSet::FieldSize(int32_t) { throw EAbstractError(); }
Variant TDataSet::FieldValue(int32_t) { throw EAbstractError(); }

}  // namespace kov::core
