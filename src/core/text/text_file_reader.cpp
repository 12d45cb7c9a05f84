/*
 * Serves lines from a private list filled once at construction, so reading and rewinding only move
 * a cursor.
 */
#include "core/text/text_file_reader.h"

namespace kov::core {

TStringsFileReader::TStringsFileReader(const TStringList& sl) {
  // The fresh list is unsorted, so order and duplicates survive; attached objects are not taken.
  for (int32_t i = 0; i < sl.Count(); ++i) fSL.Add(sl[i]);
}

TStringsFileReader::TStringsFileReader(const std::string& fileName) { fSL.LoadFromFile(fileName); }

bool TStringsFileReader::readln(std::string& line) {
  if (EOFile()) {
    line.clear();
    return false;
  }
  line = fSL[lineNum_++];
  return true;
}

bool TStringsFileReader::EOFile() { return lineNum_ >= fSL.Count(); }

void TStringsFileReader::Reset() { lineNum_ = 0; }

}  // namespace kov::core
