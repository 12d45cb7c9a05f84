/*
 * Writes the session's user, resource and rights into one delimited text and reduces that text to
 * a hash, reading the session without changing it. Tables and columns are taken in the order the
 * schema lists them, so the same rights listed in another order give another fingerprint.
 */
#include "structsql/executor/rights_fingerprint.h"

#include <openssl/sha.h>

#include <array>
#include <cstdio>

#include "database/session.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::structsql {

namespace {

// Each part ends with a byte no name or logic text holds, so that
// neighbouring parts cannot run into each other.
void Add(std::string& AText, const std::string& APart) {
  AText += APart;
  AText += '\x1f';
}

}  // namespace

std::string RightsFingerprint(database::TQ3Database& ADB) {
  std::string text;
  Add(text, std::to_string(ADB.GetUserID()));
  Add(text, std::to_string(ADB.GetResID()));
  // Without a schema structure the digest covers the two ids alone.
  if (const auto& structure = ADB.DatabaseStructure()) {
    for (int32_t t = 0; t < structure->Count(); ++t) {
      schema::TTableInfo* table = structure->GetTable(t);
      // A null entry is skipped and leaves no mark in the text.
      if (table == nullptr) continue;
      Add(text, table->TableName());
      Add(text, std::to_string(table->TableSecurity().Bits()));
      Add(text, std::to_string(static_cast<int>(table->SecurityType())));
      Add(text, table->GetReadSecurityLogic());
      Add(text, table->GetUpdateSecurityLogic());
      Add(text, table->GetUpdatableSecurityLogic());
      Add(text, table->GetDeleteSecurityLogic());
      Add(text, table->GetAppendSecurityLogic());
      for (int32_t f = 0; f < table->FieldCount(); ++f) {
        schema::TTableFieldInfo* field = table->Field(f);
        if (field == nullptr) continue;
        Add(text, field->FieldName());
        Add(text, std::to_string(field->GetFieldUserSecurity().Bits()));
      }
    }
  }
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  std::string hex;
  // Two hex digits per byte, so the 32 digest bytes give 64 characters.
  hex.reserve(2 * digest.size());
  for (unsigned char byte : digest) {
    // Room for two digits and the terminating zero; the padding in the format turns byte 10 into
    // "0a", which keeps the length fixed.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

}  // namespace kov::structsql
