/*
 * Turns the undo bytes received from the server into table rows to restore, which the dataset
 * holds, and a separate list of IDs to delete. Opening parses the bytes kept since construction;
 * posting goes through the table to complete the undo.
 */
#include "appclient/data/undo_dataset.h"

#include "appclient/data/distributed_table.h"
#include "core/stream/stream_version.h"
#include "core/stream/value_encoding.h"
#include "schema/records/record_block.h"

namespace kov::appclient {

namespace {
enum UndoKind : uint8_t { ukRestore = 0, ukRestoreWithCount = 1, ukDelete = 2 };
constexpr int32_t kUndoChangeCountVersion = 7;
}  // namespace

TDistUndoDataset::TDistUndoDataset(TDistributedTable& table, std::vector<uint8_t> undoStream,
                                   int32_t structureVersion)
    : TTableBoundDataSet(table),
      fTable(table),
      fUndoStream(std::move(undoStream)),
      structureVersion_(structureVersion) {
  SetFieldsList(&table.FieldsList());
}

TDistUndoDataset::~TDistUndoDataset() { Close(); }

int32_t TDistUndoDataset::GetDeleteID(int32_t index) const {
  if (index < 0 || index >= GetDeleteIDCount()) return -1;
  return fDeleteIdArray[static_cast<size_t>(index)];
}

bool TDistUndoDataset::OpenData() {
  // Without this, opening the dataset again would list each delete ID twice.
  fDeleteIdArray.clear();
  core::TMemoryStream stream;
  if (!fUndoStream.empty())
    stream.Write(fUndoStream.data(), static_cast<int64_t>(fUndoStream.size()));
  // Writing leaves the position at the end, where the loop below would find no bytes left.
  stream.Seek(0, core::TSeekOrigin::soBeginning);
  const int width = schema::OffsetWidthFor(structureVersion_);
  // An entry starts with a four-byte ID and a kind byte; one to three trailing bytes end the loop.
  while (stream.Size() - stream.Position() >= 4) {
    const int32_t id = core::ReadIntFromStream(stream);
    const uint8_t kind = core::ReadByteFromStream(stream);
    if (kind == ukDelete) {
      fDeleteIdArray.push_back(id);
    } else if (kind == ukRestore || kind == ukRestoreWithCount) {
      auto row = fTable.CreateTableRecord(id, false);
      // Under version 6 a kind 1 entry goes straight on to its row data, so reading a count there
      // would swallow that data's first four bytes.
      if (kind == ukRestoreWithCount && structureVersion_ >= kUndoChangeCountVersion)
        row->SetChangeCount(core::ReadIntFromStream(stream));
      // A block that fails to decode still adds its row, with empty data.
      if (!schema::DeStreamTableData(stream, row->Data, width)) row->Data.clear();
      AddDataRecordToDS(std::move(row));
    }
  }
  return true;
}

bool TDistUndoDataset::DoBatchPost() {
  CompleteUndo();
  return true;
}

void TDistUndoDataset::CompleteUndo() { fTable.CompleteUndo(); }

}  // namespace kov::appclient
