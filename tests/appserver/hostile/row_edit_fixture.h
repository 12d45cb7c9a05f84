#pragma once

// A booking (or another table's row) as a hostile peer edits it: the
// stored block the server refreshes for a table link, a column of it set
// by hand, and the block sent back as an edit or a new row.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"
#include "database/session.h"
#include "hostile_fixture.h"
#include "protocol/remote_classes.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/record_block.h"
#include "schema/tables/table_info.h"

namespace kov::appserver::hostile {

// The stored block of a row as the server refreshes it, and its change
// count.
struct StoredRow {
  schema::TRecordBlock block;
  int32_t changeCount = 0;
  int32_t version = 0;
};

inline StoredRow RefreshRow(RawObject& link, int32_t id) {
  StoredRow row;
  link.Call(
      protocol::cmdRefreshRecords, [&](auto& s) { core::writeIntToStream(id, s); },
      [&](protocol::TCommandStream& reply) {
        row.version = core::StructureVersionOf(reply);
        EXPECT_TRUE(
            schema::DeStreamTableData(reply, row.block, schema::OffsetWidthFor(row.version)));
        row.changeCount = core::ReadIntFromStream(reply);
      });
  return row;
}

// Sets an integer column of the block (of a booking unless told), as the
// session's schema lays the table out.
inline void SetRowInteger(database::TQ3Database& session, StoredRow& row,
                          const std::string& column, int32_t value,
                          const char* tableCode = "BKG") {
  schema::TTableInfo* table = session.GetSchemaTableInfo(tableCode);
  ASSERT_NE(table, nullptr);
  schema::TTableFieldInfo* field = table->GetFieldInfo(column);
  ASSERT_NE(field, nullptr);
  schema::WriteFieldData(row.block, schema::BlockFieldOf(*field), &value, 4,
                         schema::OffsetWidthFor(row.version), row.version);
}

// Writes one change of a table link's change list: the edit of the row
// (kind 0), the row as a new one (1) or its deletion (2).
inline void WriteRowChange(protocol::TCommandStream& s, int32_t id, const StoredRow& row,
                           uint8_t kind) {
  core::writeIntToStream(id, s);
  core::writeIntToStream(row.changeCount, s);
  core::writeByteToStream(kind, s);
  if (kind != 2) schema::StreamTableData(row.block, s);
}

// Sends the change of the row; answers the server's refusal, "" when it
// took it.
inline std::string SendRowChange(RawObject& link, int32_t id, const StoredRow& row,
                                 uint8_t kind = 0) {
  try {
    link.Call(protocol::cmdMakeTableChanges,
              [&](auto& s) { WriteRowChange(s, id, row, kind); });
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace kov::appserver::hostile
