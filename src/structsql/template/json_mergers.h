#pragma once

// Merges parts of a configured query into a request's query, one merger per
// part: the configured part replaces the request's, fills it in only when
// the request has none, or (for the filter) is combined with the request's
// filter by "and". The target is the request's query, the source the
// configured one.

#include <string>

#include "core/json/json_fwd.h"

namespace kov::structsql {

class ISqlMerger {
 public:
  virtual ~ISqlMerger() = default;
  // Merges only when both are JSON objects; otherwise does nothing.
  virtual void Merge(core::Json& ATo, const core::Json& AFrom) = 0;
};

// Not thread-safe: one thread at a time.
class TSqlJSONMerger : public ISqlMerger {
 public:
  void Merge(core::Json& ATo, const core::Json& AFrom) override;

 protected:
  virtual void DoMerge(core::Json& AJSONTo, const core::Json& AJSONFrom) = 0;
};

// The target's member becomes the source's; it is removed when the source
// has none.
class TSqlReplaceMerger : public TSqlJSONMerger {
 public:
  explicit TSqlReplaceMerger(std::string AKey) : fKey(std::move(AKey)) {}

 protected:
  void DoMerge(core::Json& AJSONTo, const core::Json& AJSONFrom) override;

 private:
  std::string fKey;
};

// The source's member is taken only when the target has none.
class TSqlDefaultMerger : public TSqlJSONMerger {
 public:
  explicit TSqlDefaultMerger(std::string AKey) : fKey(std::move(AKey)) {}

 protected:
  void DoMerge(core::Json& AJSONTo, const core::Json& AJSONFrom) override;

 private:
  std::string fKey;
};

// Two filters become {"and": [target's, source's]}; a target without a
// filter takes the source's.
class TSqlFilterAndMerger : public TSqlJSONMerger {
 protected:
  void DoMerge(core::Json& AJSONTo, const core::Json& AJSONFrom) override;
};

class TSqlSelectionReplaceMerger : public TSqlReplaceMerger {
 public:
  TSqlSelectionReplaceMerger() : TSqlReplaceMerger("select") {}
};
class TSqlSelectionDefaultMerger : public TSqlDefaultMerger {
 public:
  TSqlSelectionDefaultMerger() : TSqlDefaultMerger("select") {}
};
class TSqlFilterReplaceMerger : public TSqlReplaceMerger {
 public:
  TSqlFilterReplaceMerger() : TSqlReplaceMerger("filter") {}
};
class TSqlSortReplaceMerger : public TSqlReplaceMerger {
 public:
  TSqlSortReplaceMerger() : TSqlReplaceMerger("sort") {}
};
class TSqlSortDefaultMerger : public TSqlDefaultMerger {
 public:
  TSqlSortDefaultMerger() : TSqlDefaultMerger("sort") {}
};
class TSqlGroupReplaceMerger : public TSqlReplaceMerger {
 public:
  TSqlGroupReplaceMerger() : TSqlReplaceMerger("group") {}
};
class TSqlGroupDefaultMerger : public TSqlDefaultMerger {
 public:
  TSqlGroupDefaultMerger() : TSqlDefaultMerger("group") {}
};
class TSqlDateOptionsReplaceMerger : public TSqlReplaceMerger {
 public:
  TSqlDateOptionsReplaceMerger() : TSqlReplaceMerger("dateOptions") {}
};
class TSqlDateOptionsDefaultMerger : public TSqlDefaultMerger {
 public:
  TSqlDateOptionsDefaultMerger() : TSqlDefaultMerger("dateOptions") {}
};

}  // namespace kov::structsql
