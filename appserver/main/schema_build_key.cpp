#include "appserver/main/schema_build_key.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "appserver/main/structure_fingerprint.h"
#include "core/ini/config_ini.h"
#include "core/locale/code_pages.h"
#include "core/stream/stream_version.h"
#include "core/text/string_list.h"
#include "database/schema_load/schema_load.h"
#include "schema/record_settings.h"
#include "sql/data_layer_settings.h"

namespace kov::appserver {

namespace {

// Every value framed by the digest, so that the fields' bounds count.
class KeyWriter {
 public:
  explicit KeyWriter(TFingerprintDigest& digest) : digest_(digest) {}
  void Put(std::string_view text) { digest_.Add(text); }
  // Without it a literal would be taken as a bool.
  void Put(const char* text) { digest_.Add(text); }
  void Put(bool value) { digest_.Add(value ? "1" : "0"); }
  void Put(int64_t value) { digest_.Add(std::to_string(value)); }
  void Put(uint32_t value) { digest_.Add(std::to_string(value)); }
  void Put(int32_t value) { digest_.Add(std::to_string(value)); }
  void Put(double value) {
    // The bytes, so that no two values print alike.
    digest_.Add(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
  }
  void Put(float value) { Put(static_cast<double>(value)); }

 private:
  TFingerprintDigest& digest_;
};

// A field added to a settings structure must be looked at here: whether
// the schema build reads it decides whether it joins the key. The number of
// fields stops the build until it is, whatever a new field's size (one
// that fits in a structure's padding leaves its size as it was); the sizes,
// those of libstdc++ on 64-bit Linux, also catch a field whose type grew.
// A field is counted as one initializer of the aggregate: AnyField
// converts to any field's type.
struct AnyField {
  template <class T>
  operator T() const;  // declared only: used where nothing is evaluated
};

template <class T, class... Fields>
constexpr size_t FieldCount() {
  if constexpr (requires { T{Fields{}..., AnyField{}}; })
    return FieldCount<T, Fields..., AnyField>();
  else
    return sizeof...(Fields);
}

static_assert(FieldCount<sql::TDataLayerSettings>() == 47,
              "a data layer setting was added or removed: decide whether the schema key takes it");
static_assert(
    FieldCount<schema::TRecordLayerSettings>() == 22,
    "a record layer setting was added or removed: decide whether the schema key takes it");
static_assert(FieldCount<database::TSchemaLoadSettings>() == 12,
              "a schema-load setting was added or removed: decide whether the schema key takes it");
#if defined(__GLIBCXX__) && defined(__LP64__)
static_assert(sizeof(sql::TDataLayerSettings) == 560,
              "a data layer setting was added or removed: decide whether the schema key takes it");
static_assert(
    sizeof(schema::TRecordLayerSettings) == 96,
    "a record layer setting was added or removed: decide whether the schema key takes it");
static_assert(sizeof(database::TSchemaLoadSettings) == 176,
              "a schema-load setting was added or removed: decide whether the schema key takes it");
#endif

void PutDataLayer(KeyWriter& key, const sql::TDataLayerSettings& s) {
  // Left out, as no part of the schema build reads them: the folder of the
  // named SQL scripts (the session lists them as it opens; the folders the
  // calculated-fields file's USE lines search are in the script files'
  // digest), the ID lock's kind and name, the HTML head, the default
  // filter and the PDF tag.
  key.Put("[data]");
  key.Put(s.CapMaxRows);
  key.Put(s.UseAllViews);
  for (const std::string& view : s.UseViewsList) key.Put(view);
  key.Put("[global]");
  key.Put(s.UsePre8ifunctionFields);
  key.Put(s.UseDBCalcFieldsConfig);
  key.Put(s.KeyUseDBCalcFieldsExists);
  key.Put(s.CreateStoredFns);
  key.Put(s.StoredProcScriptFile);
  key.Put(s.CheckDBCFExistence);
  key.Put(s.UseOracleIDListFN);
  key.Put(s.OracleLTDPaddedIDListBV);
  key.Put(s.UseOraclePaddedIDLIST);
  key.Put(s.MaxIDStrSize);
  key.Put(s.IdListmaxRecordsToRetrieve);
  key.Put(s.ForceRetrieveAll);
  key.Put(s.SQLSERVERSTRDATEFORMAT);
  key.Put(s.SQLSERVERSTRDATETIMEFORMAT);
  key.Put(s.CalcFieldsFile);
  key.Put(s.checkcalcfieldExists);
  key.Put(s.StringOverridesFile);
  key.Put(s.StandardFnFieldHint);
  key.Put(s.FixupLoadings);
  key.Put(s.OptimiseSelectStar);
  key.Put(s.EliminateCases);
  key.Put(s.SpecialSelectonlyinwhereclause);
  key.Put(s.OracleAddTableConditionsToMainCondition);
  key.Put(s.DropDomainString);
  key.Put(s.ZeroRecordsSecurityUseOr);
  key.Put(s.AllowDegradeHL);
  key.Put(s.AllowDegradeMV);
  key.Put(s.AllowDegradeMD);
  key.Put(s.AllowDegradeMDE);
  key.Put(s.AllowDegradeMDZ);
  key.Put(s.WriteCascadeInfo);
  key.Put(s.AddDumbedField);
  key.Put(s.DumbedDescription);
  key.Put(s.DumbedFieldVisible);
  key.Put(s.ProtectedDescription);
  key.Put(s.ProtectedFieldsVisible);
  key.Put(s.SQLSTRINGUNICODECONVERT);
}

void PutRecordLayer(KeyWriter& key, const schema::TRecordLayerSettings& s) {
  key.Put("[record]");
  key.Put(s.DontDeleteTableRecords);
  key.Put(s.DefaultCacheSize);
  key.Put(s.DefaultBoundedCacheSize);
  key.Put(s.DefaultBoundedTidyThreshold);
  key.Put(s.DefaultBoundedTidyPercentage);
  key.Put(s.DefaultTidyThreshold);
  key.Put(s.DefaultTidyPercentage);
  key.Put(s.DefaultBatchSize);
  key.Put(s.SharedStructure);
  key.Put(s.FullySharedCache);
  key.Put(s.SizeToNumCharsDivider);
  key.Put(s.SharedPersistentCacheDir);
  key.Put(s.SharedCacheSave);
  key.Put(s.SharedCacheLoad);
  key.Put(s.EncryptCache);
  key.Put(s.TestChanged);
  key.Put(s.DefaultCacheRemovalBatch);
  key.Put(s.CFMapStringToWString);
  key.Put(s.UnifySecurity);
  key.Put(s.WriteFieldDataConvert);
  key.Put(s.HistoryBitAlignedSize);
  key.Put(s.NowDate);
}

void PutSchemaLoad(KeyWriter& key, const database::TSchemaLoadSettings& s) {
  key.Put("[load]");
  for (int32_t i = 0; i < s.Hide.Count(); ++i) key.Put(s.Hide[i]);
  key.Put("[hide end]");
  key.Put(s.FixupBKGLoadings);
  key.Put(s.AllowDegradeMD);
  key.Put(s.AllowDegradeMDE);
  key.Put(s.AllowDegradeMDZ);
  key.Put(s.AllowDegradeHL);
  key.Put(s.AllowDegradeMV);
  key.Put(s.AddProtection);
  key.Put(s.ProtectionFieldAlias);
  key.Put(s.ProtectionFieldVisible);
  key.Put(s.IgnoreFieldsAlias);
  key.Put(s.IgnoreFieldsVisible);
}

}  // namespace

std::string SchemaBuildSettingsKey() {
  TFingerprintDigest digest;
  KeyWriter key(digest);
  PutDataLayer(key, sql::DataLayerSettings());
  PutRecordLayer(key, schema::RecordLayerSettings());
  // As the schema load reads them, from the process's configuration.
  PutSchemaLoad(key, database::ReadSchemaLoadSettings(core::ConfigIni()));
  key.Put("[process]");
  key.Put(core::APPCP());
  key.Put(core::StreamStructureVersion());
  key.Put(sql::CreateStoredFns());
  return digest.Finish();
}

}  // namespace kov::appserver
