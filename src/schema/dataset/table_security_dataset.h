#pragma once

// A dataset whose security is one table's: its security type, logic texts,
// warnings and errors are that table's. The datasets on a table's cached
// rows and the client's single-table queries answer them alike. The
// updatable errors are not among them: a dataset of cached rows has none,
// and a dataset that has them answers TableUpdatableSecurityErrors.

#include <string>

#include "schema/dataset/q3_dataset.h"

namespace kov::schema {

class TInternalTable;

// Not thread-safe: one thread at a time.
class TableSecurityDataSet : public TQ3DataSet {
 public:
  TSecurityType SecurityType() override;
  std::string ReadSecurityLogic() override;
  std::string UpdateSecurityLogic() override;
  std::string DeleteSecurityLogic() override;
  std::string AppendSecurityLogic() override;
  // Each list, or none when the table's is empty.
  const core::TStringList* ReadSecurityWarnings() override;
  const core::TStringList* UpdateSecurityWarnings() override;
  const core::TStringList* DeleteSecurityWarnings() override;
  const core::TStringList* AppendSecurityWarnings() override;
  const core::TStringList* ReadSecurityErrors() override;
  const core::TStringList* UpdateSecurityErrors() override;
  const core::TStringList* DeleteSecurityErrors() override;
  const core::TStringList* AppendSecurityErrors() override;

 protected:
  // The table whose security this dataset has.
  virtual TInternalTable& SecurityTable() = 0;
  // The table's updatable errors, or none when its list is empty.
  const core::TStringList* TableUpdatableSecurityErrors();
};

}  // namespace kov::schema
