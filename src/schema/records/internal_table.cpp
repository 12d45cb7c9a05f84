#include "schema/records/internal_table.h"

#include "schema/tables/table_info.h"

namespace kov::schema {

TFieldInfoList& TInternalTable::FieldsList() const { return fTableInfo->FieldsList(); }

int32_t TInternalTable::StructureIndex() const { return fTableInfo->getStructureIndex(); }

}  // namespace kov::schema
