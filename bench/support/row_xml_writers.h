#pragma once

// The two XML writers the read benchmarks compare: a hand-written one over
// a SQLite statement (the baseline) and the portal's node-tree outputter
// over a query's dataset, both writing each row as a "row" node of "col"
// nodes inside "result", with the outputter's escapes.

#include <sqlite3.h>

#include <string>
#include <utility>

#include "gateway/outputter/structured_outputter.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bench_support {

// The text escaped as the outputter escapes it; nothing for null.
inline void AppendXmlEscaped(std::string& out, const char* text) {
  if (text == nullptr) return;
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += *p;
    }
  }
}

// Steps the prepared statement to its end, writing every row; ARows
// counts them. Out of line, so that a profile of the benchmark shows it.
[[gnu::noinline]] inline std::string SqliteRowsAsXml(sqlite3_stmt* AStatement, int& ARows) {
  std::string out = "<?xml version=\"1.0\" ?><result>";
  ARows = 0;
  const int columns = sqlite3_column_count(AStatement);
  while (sqlite3_step(AStatement) == SQLITE_ROW) {
    out += "<row>";
    for (int c = 0; c < columns; ++c) {
      out += "<col>";
      AppendXmlEscaped(out, reinterpret_cast<const char*>(sqlite3_column_text(AStatement, c)));
      out += "</col>";
    }
    out += "</row>";
    ++ARows;
  }
  out += "</result>";
  return out;
}

// The same walk written by the hand-written writer, without the node tree:
// what the read and its text values cost by themselves.
inline std::string DatasetRowsAsHandWrittenXml(schema::TQ3DataSet& ADataset, int& ARows) {
  std::string out = "<?xml version=\"1.0\" ?><result>";
  ARows = 0;
  const int32_t columns = ADataset.FieldCount();
  for (; !ADataset.Eof(); ADataset.Next()) {
    out += "<row>";
    for (int32_t c = 0; c < columns; ++c) {
      out += "<col>";
      AppendXmlEscaped(out, ADataset.Fields(c).AsString().c_str());
      out += "</col>";
    }
    out += "</row>";
    ++ARows;
  }
  out += "</result>";
  return out;
}

// Walks the dataset from its current row to its end through the "xml"
// outputter; ARows counts the rows. The node names and type are made once
// for every value, the result's children reserved for the rows the dataset
// holds, and each node made in place in its parent, as a writer of many rows
// would.
inline std::string DatasetRowsAsXml(schema::TQ3DataSet& ADataset, int& ARows) {
  static const std::string kRow = "row", kCol = "col", kString = "String";
  auto xml = gateway::GetStructuredOutputterForFormat("xml");
  gateway::RNode result = xml->GetCollectionNode("result", {});
  result.Children.reserve(static_cast<size_t>(ADataset.RecordCount()));
  ARows = 0;
  const int32_t columns = ADataset.FieldCount();
  for (; !ADataset.Eof(); ADataset.Next()) {
    gateway::RNode& row = xml->AddCollectionNode(result, kRow);
    row.Children.reserve(static_cast<size_t>(columns));
    for (int32_t c = 0; c < columns; ++c)
      xml->AddValueNode(row, kCol, ADataset.Fields(c).AsString(), kString);
    ++ARows;
  }
  xml->AddNode(std::move(result));
  return xml->GetData(true);
}

}  // namespace kov::bench_support
