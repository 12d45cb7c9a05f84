#pragma once

// What a table's rows are made with before the table has read any block.
// A table row gets room after it for a block of the size its table's rows
// usually read (row_block.h); the rows of a table's first read are made
// from the query's keys before any block has arrived, so the table foresees
// that size from its stored columns instead. A column of a fixed-width type
// (numbers, dates, times, Booleans) always holds its declared size or
// nothing (null), so a block whose columns all are such has a known offset
// table when every column holds a value, and a null only takes bytes away.
// The protection columns the schema load adds, which the database never
// stores, are foreseen null. A table with a column of any other kind
// (texts, blobs, history arrays, a declared size other than the type's
// own) foresees nothing.
//
// Thread safety: no state.

#include <cstddef>

#include "schema/records/record_block.h"

namespace kov::schema {

class TTableInfo;

// The bytes a stored column always holds when it is not null: the declared
// size of a column of a fixed-width type whose size is the type's own; 0 for
// any other column.
size_t FixedColumnBytes(const TBlockField& field);

// The narrowed block (2-byte entries, row_block.h) of a row of the table
// whose stored columns all hold a value, its column bytes zero; empty when
// some column is not of fixed width or is not stored in its place, and when
// the block would not fit the most room a row takes.
TRecordBlock ForeseenRowBlock(TTableInfo& table);

// The room a table row is made with so that a block taking `held` room
// bytes (TRowBlock::RoomBytes) is held there: the row and its room are one
// heap allocation, rounded up to the heap's next step (16 bytes with an
// 8-byte header), and the room takes the rest of that step, which would be
// lost anyway; at least the least room a block uses, at most
// TRowBlock::kMostRoom.
size_t RowRoomFor(size_t held);

}  // namespace kov::schema
