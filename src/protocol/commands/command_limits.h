#pragma once

// The bounds the commands' decoders and servants hold to, in one place, each
// with the reason for it. A count read from a message is never believed
// beyond the bytes that follow it: each kind of entry names the fewest bytes
// one entry can take (its minimum), so that a count the rest of the message
// cannot hold is refused before anything is allocated for it.

#include <cstddef>
#include <cstdint>

namespace kov::protocol {

// ---------------------------------------------------------------- limits

// The most content bytes one read of an attachment (TDistAttachUpdater
// command 5) answers: a piece is read into the reply in place, so this is
// the most one reply of that command holds in memory.
inline constexpr int32_t kMaxAttachmentReadPiece = 16 * 1024 * 1024;

// The most staged values, and the most list positions, one apply of the
// attribute updater (TDistUpdatesPasser command 0) carries: every entry is
// held in memory and written before the reply, so the count bounds one
// request's memory and work.
inline constexpr size_t kMaxStagedAttributeEntries = 10000;

// The most records one batch evaluation of calculated fields
// (TEditRecordCalcFieldEval command 1) carries: each record is one run of
// the fields' statement and its results are held for the reply, so the
// count bounds one request's work and the reply's size. A client splits a
// longer list into requests of at most this many.
inline constexpr int32_t kMaxCalcFieldBatchRecords = 1000;

// ---------------------------------------------------------------- smallest entries

// A string is its i32 count at least: an empty string is 4 bytes.
inline constexpr int32_t kMinStringBytes = 4;
// TCSReserveIDs: a table code and an i32 count.
inline constexpr int32_t kMinReservationBytes = kMinStringBytes + 4;
// TCSReserveIDs reply: a table code and an i32 ID count (the table code's
// count alone and a byte of its name or of the count: 5, as the portal has
// always checked it).
inline constexpr int32_t kMinReservedTableBytes = 5;
// An i32 ID.
inline constexpr int32_t kIDBytes = 4;
// TEditRecordCalcFieldEval: a column name and a variant (its 2-byte type at
// least).
inline constexpr int32_t kMinDrivingValueBytes = kMinStringBytes + 2;
// TEditRecordCalcFieldEval: a column name.
inline constexpr int32_t kMinCalcFieldNameBytes = kMinStringBytes;
// TEditRecordCalcFieldEval command 1: a record's i32 ID and its i32 count
// of values.
inline constexpr int32_t kMinCalcFieldBatchRecordBytes = kIDBytes + 4;
// TEditRecordCalcFieldEval command 1: a value, a variant's 2-byte type.
inline constexpr int32_t kMinCalcFieldValueBytes = 2;
// TEditRecordCalcFieldEval reply: a variant's 2-byte type.
inline constexpr int32_t kMinCalcFieldResultBytes = 2;
// TDOSPasser reply of command 3: an i32 ID and a property-value array's
// i32 count.
inline constexpr int32_t kMinLoadedObjectBytes = 8;

// The logon's trailer: a delegate's i32 resource ID and its name.
inline constexpr int32_t kMinDelegateBytes = kIDBytes + kMinStringBytes;

}  // namespace kov::protocol
