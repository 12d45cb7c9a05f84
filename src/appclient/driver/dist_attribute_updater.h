#pragma once

// The attribute updater of the application-server driver: it loads and
// stages like the direct writer, but the server writes: the staged changes
// travel as the update stream of the server object "TDistUpdatesPasser",
// which also serves the updater's two reads (a long value, a blob page).
//
// Thread safety: an updater belongs to one caller and one session and is
// used on the thread that uses the session's connection.

#include <cstdint>
#include <memory>
#include <string>

#include "database/attributes/attribute_updater.h"

namespace kov::protocol {
struct TAttributeUpdateStream;
}

namespace kov::appclient {

class TDistUpdatesPasser;
class Tq3DistDatabase;

// The staged values that changed and the list positions that moved, in
// store order, as the update stream carries them.
protocol::TAttributeUpdateStream ChangedAttributeUpdates(database::TAttributeUpdater& Updater);

// Not thread-safe: one thread at a time (see the file comment).
class TDistAttributeUpdater : public database::TDirectDBAttributeUpdater {
 public:
  // Creates the server object, then loads the record's originals (the
  // long texts through it).
  TDistAttributeUpdater(Tq3DistDatabase& DB, const std::string& Tbl, int32_t TblID);
  // Frees the server object.
  ~TDistAttributeUpdater() override;

  std::string GetStringData(const std::string& ARetrievalString) override;
  std::string GetHTMLBlobAttribute(int32_t TBLID, int32_t SETID, int32_t AttrID, int32_t FieldID,
                                   const std::string& MarkupTxt) override;
  // Sends the changes (command 0): in the session's open transaction they
  // travel with its commit; otherwise at once, and a refusal raises with
  // nothing written. Sent at once and accepted, the records' originals are
  // loaded again (ReloadOriginals), so that the updater can stage and apply
  // again; in a transaction the stores are left as they are.
  void ApplyUpdates() override;

 private:
  // Made before the base loads anything (the base constructor calls back
  // GetStringData).
  static std::unique_ptr<TDistUpdatesPasser> MakePasser(Tq3DistDatabase& DB);

  std::unique_ptr<TDistUpdatesPasser> fUpdatesPasser;
};

}  // namespace kov::appclient
