#pragma once

// A notebook row (NTB) belongs to its owner resource (NTB_RES_ID), and its
// share lists (the link rows of NTR and NTU) belong to it. Whatever client
// writes them, the server lets a user change or delete a stored notebook
// only when the user's resource owns it, when it is public and the user may
// manage public notebooks, or, for a notebook shared with the user's
// resource, when the change only takes that resource off the share. Anyone
// may add a notebook, for whichever owner. A link row of a share is written
// only as its notebook may be changed (or deleted when it takes the user's
// own resource off a share), and a named script writes neither.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kov::schema {
class TTableInfo;
}

namespace kov::appserver {

class TSqliteDatabase;

// The message of every refusal.
inline constexpr const char* kNotebookRowRefusal =
    "You do not have the required functional access to edit/delete this Notebook";

// The stored notebook as far as its owner's rights go.
struct TStoredNotebook {
  int64_t owner = 0;
  int64_t publishedTo = 0;
  // Every column but the ID and those the server keeps (change count, who
  // changed it when), with its value as text (null as empty).
  std::vector<std::pair<std::string, std::string>> columns;
  std::vector<int64_t> resources;  // NTR_RES_ID, ascending
  std::vector<int64_t> users;      // NTU_USR_ID, ascending
};

// The checks of one change of a row of NTB, NTR or NTU through the table
// link; nothing for any other table. Not thread-safe: the session's thread.
class TNotebookRowCheck {
 public:
  TNotebookRowCheck(TSqliteDatabase& session, schema::TTableInfo& table);

  // Before an update or delete of the stored row: raises
  // schema::ETableSecurityViolation unless the user may make it.
  void BeforeChange(int32_t id, bool deleting);
  // After an update's write, in its write scope: raises when a change that
  // was let through only as a resource leaving a share did more.
  void AfterUpdate(int32_t id);
  // Before an insert (or a change of the notebook a link row names): the
  // link row must go to a stored notebook the user may change, or to none
  // (a new notebook needs nothing).
  void BeforeInsert(int64_t notebookOfNewRow);
  // Whether the table is a share list (NTR or NTU), and its column naming
  // the notebook.
  bool IsLinkTable() const { return kind_ == kResources || kind_ == kUsers; }
  const char* LinkColumn() const;

 private:
  enum Kind { kNone, kNotebooks, kResources, kUsers };

  std::optional<TStoredNotebook> Stored(int64_t notebookId) const;
  // Whether the user may change or delete the notebook as a whole.
  bool MayManage(const TStoredNotebook& notebook) const;
  void RequireManage(int64_t notebookId) const;
  int64_t StoredLink(int32_t id, const char* column) const;

  TSqliteDatabase& session_;
  Kind kind_ = kNone;
  std::optional<TStoredNotebook> leaving_;  // the notebook before a share is left
};

// Whether a named script's statement may write the table: none of NTB's
// updates or deletes and no write of NTR or NTU, since a statement's rows
// are not known before it runs. (Adding a notebook stays allowed.)
bool ScriptMayWriteNotebookRows(std::string_view table, bool inserting);

}  // namespace kov::appserver
