/*
 * Stores a column link as a binary form whose content depends on the stream's version. The stream
 * methods only wrap a writer or reader around WriteForm and ReadForm, which must keep the same
 * fields, order and version tests, because a mismatch would shift everything read after it.
 */
#include "schema/fields/field_link.h"

#include "schema/stream_form.h"

namespace kov::schema {

namespace {
constexpr int32_t kIntermediaryVersion = 3;
constexpr int32_t kDeletionTypeVersion = 20;
// Up to this version a reader knows no dtZero; it gets dtEmpty.
constexpr int32_t kLastVersionWithoutZero = 23;
}  // namespace

TFieldLink::TFieldLink(std::string LinkTable, std::string LinkField, std::string LinkName,
                       TLinkType linkType, TLinkDeletionType deletionType)
    : fLinkTable(std::move(LinkTable)),
      fLinkField(std::move(LinkField)),
      fLinkName(std::move(LinkName)),
      fDeletionType(deletionType),
      LinkType(linkType) {}

void TFieldLink::WriteForm(FormWriter& w) const {
  w.Byte(LinkType);
  // Field goes before table here, the reverse of the constructor's order; both are strings, so a
  // swap would still compile.
  w.Str(fLinkField);
  w.Str(fLinkTable);
  w.Str(fLinkName);
  w.Bool(fHasSecurity);
  if (w.V() >= kIntermediaryVersion) w.Str(fIntermediaryTable);
  if (w.V() >= kDeletionTypeVersion) {
    // Version 23 gets dtEmpty for dtZero, while version 24 gets dtZero itself.
    const bool zeroUnknown = w.V() <= kLastVersionWithoutZero && fDeletionType == dtZero;
    w.Byte(zeroUnknown ? dtEmpty : fDeletionType);
  }
}

void TFieldLink::ReadForm(FormReader& r) {
  LinkType = static_cast<TLinkType>(r.Ordinal(ltHistory, "link type"));
  fLinkField = r.Str();
  fLinkTable = r.Str();
  fLinkName = r.Str();
  fHasSecurity = r.Bool();
  // An older form leaves this member and the deletion type as they were.
  if (r.V() >= kIntermediaryVersion) fIntermediaryTable = r.Str();
  if (r.V() >= kDeletionTypeVersion)
    fDeletionType = static_cast<TLinkDeletionType>(r.Ordinal(dtZero, "link deletion type"));
}

// Two one-byte values and three strings; the versioned fields may be absent.
int64_t TFieldLink::MinFormSize(const FormReader& r) { return 2 + 3 * r.StrSize(); }

void TFieldLink::WriteToStream(core::TStream& AStream) {
  FormWriter w(AStream);
  WriteForm(w);
}

void TFieldLink::ReadFromStream(core::TStream& AStream) {
  FormReader r(AStream);
  ReadForm(r);
}

}  // namespace kov::schema
