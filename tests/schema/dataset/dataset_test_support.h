/*
 * Lets dataset tests run on rows held in memory. A test adds columns, then rows, then opens the
 * dataset, which pulls the rows from Source through GetNextXRecords. Posted changes arrive in
 * DoBatchPost, which logs them and writes them back to the records. A record reaches its values by
 * column index, through BlockFieldAt and the record block functions. The two guard classes change
 * settings shared by the whole process and undo that when destroyed, so a test keeps them alive
 * while it works with the dataset.
 */
#pragma once

// A dataset over rows the test makes: columns described by TestFieldInfo,
// rows that keep a record data block, a source that hands out its rows in
// batches, and doubles of the logic evaluator and the warning handler.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "schema/dataset/data_change.h"
#include "schema/dataset/dataset_logic.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/record_settings.h"
#include "schema/records/record_block.h"
#include "schema/tables/table_info.h"

namespace kov::schema::test {

// A column whose rights checks and mandatory flag the test sets.
class TestFieldInfo : public TFieldInfo {
 public:
  using DataCheck = std::function<bool(const void* Data, core::TSecurity Set, std::string& Error)>;
  using HistoryCheck =
      std::function<bool(const core::THistoryArray&, core::TSecurity Set, std::string& Error)>;

  // Error is cleared first, so a text left by an earlier check can't be taken for this one's;
  // without a callback the value passes.
  bool FieldDataEligable(const void* Data, core::TSecurity Set, std::string& Error) override {
    Error.clear();
    return dataCheck ? dataCheck(Data, Set, Error) : true;
  }
  bool FieldHistoryEligable(const core::THistoryArray& a, core::TSecurity Set,
                            std::string& Error) override {
    Error.clear();
    return historyCheck ? historyCheck(a, Set, Error) : true;
  }
  bool GetMandatory() override { return mandatory; }
  std::string GetDefaultValue() override { return defaultValue; }
  std::string GetMultiValueTable() override { return multiValueTable; }
  int32_t GetCharSetMaxSizeChars() override { return maxChars; }

  DataCheck dataCheck;
  HistoryCheck historyCheck;
  bool mandatory = false;
  std::string defaultValue;
  std::string multiValueTable;
  int32_t maxChars = 0;
};

// The descriptor is built anew at each call, so a change made to the column after it was added,
// such as its multi-value type, takes effect at once. n must be a valid index, since the item is
// dereferenced unchecked.
inline TBlockField BlockFieldAt(TFieldInfoList& list, int32_t n) {
  TFieldInfo& info = *list.GetItem(n);
  return TBlockField{n, info.FieldType(), info.GetSize(), info.IsLinkedMultiValueField()};
}

// A row holding a record data block over the dataset's column list.
class TestRecord : public TFieldListDataRecord {
 public:
  TestRecord(TRecordKey, TFieldInfoList* list)
      : TFieldListDataRecord(list), Data(NewRecordBlock(list->Count())) {}

  bool GetFieldData(int32_t n, void* buffer, THistoryDateMode mode, core::TDateTime date) override {
    // The schema:: prefix is needed because the member function of the same name hides the free
    // one.
    return schema::GetFieldData(Data, BlockFieldAt(*GetFieldsList(), n), buffer, mode, date);
  }
  int32_t GetFieldDataSize(int32_t n) override {
    return schema::GetFieldDataSize(Data, BlockFieldAt(*GetFieldsList(), n));
  }
  core::THistoryArray GetHistoryArray(int32_t n) override {
    return schema::GetHistoryArray(Data, BlockFieldAt(*GetFieldsList(), n));
  }
  void SetFieldData(int32_t n, const void* buffer, int32_t size) override {
    const TBlockField field = BlockFieldAt(*GetFieldsList(), n);
    // A linked multi-value column stores a history, so its buffer is taken as serialized entries
    // of size bytes; a null buffer writes an empty history. Other columns pass buffer and size
    // straight on.
    if (field.LinkedMultiValue) {
      WriteHistoryArray(Data, field,
                        buffer ? HistoryArrayFromBytes(static_cast<const uint8_t*>(buffer), size)
                               : core::THistoryArray{});
    } else {
      WriteFieldData(Data, field, buffer, size);
    }
  }
  core::TSecurity GetSecurity() override { return security; }
  bool HasSecurityMember(core::TSecurityMember SM, std::string& ErrString) override {
    if (security.Contains(SM)) return true;
    // Without a message set by the test, ErrString keeps what the caller had in it.
    if (!securityMessage.empty()) ErrString = securityMessage;
    return false;
  }
  bool ViewableInDataset() override { return viewable; }

  TRecordBlock Data;
  core::TSecurity security = core::TSecurity::All();
  std::string securityMessage;
  bool viewable = true;
};

// The dataset the tests drive. Its source hands out Source in batches; its
// batch post applies the changes to the rows (an insert row becomes a new
// TestRecord) unless told to refuse or fail.
class FakeDataSet : public TQ3DataSet {
 public:
  FakeDataSet() = default;
  // Closing happens here because CloseData is virtual: once the base destructor runs, the override
  // in this class can no longer be reached.
  ~FakeDataSet() override { Close(); }

  TestFieldInfo& AddColumn(const std::string& name, core::TFieldType type, uint16_t size) {
    auto info = std::make_unique<TestFieldInfo>();
    info->SetFieldName(name);
    info->SetFieldType(type);
    info->SetSize(size);
    info->SetFieldDescription(name + " text");
    // The reference is taken before the move, which leaves info empty. It stays usable while the
    // dataset owns the column.
    TestFieldInfo& ref = *info;
    OwnFieldInfo(std::move(info));
    return ref;
  }
  TestFieldInfo& Column(const std::string& name) {
    // The cast holds because AddColumn makes nothing but TestFieldInfo columns; the name must
    // exist, as the result is dereferenced.
    return static_cast<TestFieldInfo&>(*FieldsList().GetFieldInfo(name));
  }
  // A new source row; values are written by column name.
  TRecordRef<TestRecord> AddRow() {
    TRecordRef<TestRecord> row = MakeRecord<TestRecord>(&FieldsList());
    // Source and the caller share one record, so values written after AddRow still reach the row
    // that the dataset later loads.
    Source.push_back(row);
    return row;
  }
  void Put(TestRecord& row, const std::string& name, const void* value, int32_t size = -1) {
    TFieldInfoList& list = FieldsList();
    for (int32_t n = 0; n < list.Count(); ++n) {
      // Names are compared exactly, including case, and a name that matches no column writes
      // nothing and gives no error.
      if (list.GetItem(n)->FieldName() == name) row.SetFieldData(n, value, size);
    }
  }
  void PutInt(TestRecord& row, const std::string& name, int32_t value) { Put(row, name, &value); }
  void PutText(TestRecord& row, const std::string& name, const std::string& value) {
    std::string text = value;
    // The buffer is padded with zeros to at least 256 bytes, so a fixed-width read beyond a short
    // text stays inside it: "ann" takes 256 bytes, a text of 300 characters takes 301.
    text.resize(std::max<size_t>(text.size() + 1, 256), '\0');
    Put(row, name, text.data());
  }

  std::vector<TRecordRef<TDataRecord>> Source;
  bool OpenAnswer = true;
  bool CanModify = true;
  TSecurityType Security = stAnd;
  // What DoBatchPost does: nullptr applies the batch.
  std::function<bool()> BatchPostAction;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> PostedBatches;  // (row, field)
  int32_t FetchCalls = 0;
  core::TStringList UpdateErrors, AppendErrors, DeleteErrors;
  core::TStringList UpdateWarnings, AppendWarnings, DeleteWarnings;
  std::string UpdateLogic, AppendLogic;

  bool GetCanModify() override { return CanModify; }
  TSecurityType SecurityType() override { return Security; }
  std::string UpdateSecurityLogic() override { return UpdateLogic; }
  std::string AppendSecurityLogic() override { return AppendLogic; }
  const core::TStringList* UpdateSecurityErrors() override { return Lines(UpdateErrors); }
  const core::TStringList* AppendSecurityErrors() override { return Lines(AppendErrors); }
  const core::TStringList* DeleteSecurityErrors() override { return Lines(DeleteErrors); }
  const core::TStringList* UpdateSecurityWarnings() override { return Lines(UpdateWarnings); }
  const core::TStringList* AppendSecurityWarnings() override { return Lines(AppendWarnings); }
  const core::TStringList* DeleteSecurityWarnings() override { return Lines(DeleteWarnings); }

 protected:
  bool OpenData() override {
    // Rewinding here lets a closed dataset be opened again and hand out Source from its start.
    next_ = 0;
    return OpenAnswer;
  }
  void CloseData() override {}
  int32_t GetNextXRecords(int32_t count) override {
    ++FetchCalls;
    int32_t n = 0;
    // Returns fewer than count once Source runs out: five rows asked for in threes come as 3, 2
    // and then 0.
    for (; n < count && next_ < Source.size(); ++n) AddDataRecordToDS(Source[next_++]);
    return n;
  }
  bool DoBatchPost() override {
    std::vector<std::pair<int32_t, int32_t>> batch;
    for (const auto& change : BatchChanges())
      batch.emplace_back(change->RecordNumber, change->FieldNumber);
    // The batch is logged before BatchPostAction runs, so a refused or failing post is recorded
    // too, while its changes are not applied.
    PostedBatches.push_back(batch);
    if (BatchPostAction) return BatchPostAction();
    for (const auto& change : BatchChanges()) {
      // slot must be a reference, because replacing an insert row has to change the dataset's own
      // list and not a copy.
      TRecordRef<TDataRecord>& slot = RecordsList()[static_cast<size_t>(change->RecordNumber)];
      // An inserted row is swapped for a TestRecord at its first change; further changes to that
      // row find the TestRecord and write into it.
      if (dynamic_cast<TInsertRecord*>(slot.Get())) slot = MakeRecord<TestRecord>(&FieldsList());
      if (!change->GetIsDeletion()) slot->ApplyDataChange(change->AsRecordChange());
    }
    return true;
  }

 private:
  static const core::TStringList* Lines(const core::TStringList& list) {
    // An empty list is reported as null, so a test that sets no lines looks like a table that has
    // none.
    return list.Count() ? &list : nullptr;
  }
  size_t next_ = 0;
};

// The logic evaluator double: "TRUE" passes, "FALSE" fails without a
// message, "FAIL:<message>" fails with one, and "<field>=<text>" passes
// when the field's value reads as that text.
class FakeEvaluator : public IDatasetLogicEvaluator {
 public:
  explicit FakeEvaluator(core::TGetFieldValueFunction fn) : fn_(std::move(fn)) {}
  bool Evaluate(const std::string& Source, std::string& ErrorMessage) override {
    ErrorMessage.clear();
    if (Source == "TRUE") return true;
    // rfind from position 0 tests for a prefix. It comes before the search for '=', so a message
    // may contain that sign.
    if (Source.rfind("FAIL:", 0) == 0) {
      ErrorMessage = Source.substr(5);
      return false;
    }
    const size_t eq = Source.find('=');
    // "FALSE" ends up here, as does other text without '=': it fails and leaves the message empty.
    if (eq == std::string::npos) return false;
    core::TStringList path;
    path.Add(Source.substr(0, eq));
    // The split is at the first '=' and nothing is trimmed: "ID=42" compares field ID with "42",
    // while "ID = 42" would ask for a field named "ID " with a blank.
    return core::VarToStr(fn_(path)) == Source.substr(eq + 1);
  }

 private:
  core::TGetFieldValueFunction fn_;
};

// Registers the evaluator double for one test.
class EvaluatorGuard {
 public:
  EvaluatorGuard() {
    SetDatasetLogicEvaluatorFactory([](core::TGetFieldValueFunction fn) {
      return std::make_unique<FakeEvaluator>(std::move(fn));
    });
  }
  ~EvaluatorGuard() { SetDatasetLogicEvaluatorFactory(nullptr); }
};

class FakeWarningHandler : public IDatasetWarningHandler {
 public:
  explicit FakeWarningHandler(bool accept) : accept_(accept) {}
  bool HandleWarning(const std::string& Message) override {
    // The message is kept whatever the answer, so a test can check the warnings it declined as
    // well.
    Messages.push_back(Message);
    return accept_;
  }
  std::vector<std::string> Messages;

 private:
  bool accept_;
};

// Replaces the record-layer settings for one test.
class DatasetSettingsGuard {
 public:
  DatasetSettingsGuard() : saved_(RecordLayerSettings()) {}
  ~DatasetSettingsGuard() { SetRecordLayerSettings(saved_); }
  void Set(const std::function<void(TRecordLayerSettings&)>& change) {
    // Each change starts from the settings now in force, so several Set calls add up; the
    // destructor returns to those found at construction.
    TRecordLayerSettings s = RecordLayerSettings();
    change(s);
    SetRecordLayerSettings(s);
  }

 private:
  TRecordLayerSettings saved_;
};

}  // namespace kov::schema::test
