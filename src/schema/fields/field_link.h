/*
 * Describes how a column refers to another table: the names involved, the kind of link and what
 * deletion does to it. Setters or the constructor fill a link in memory, while the stream methods
 * fill it from a saved form through ReadForm. The setters check nothing, so consistency between
 * the names is up to the caller.
 */
#pragma once

// A link from a stored column to another table.

#include <cstdint>
#include <string>

#include "schema/q3ds_streamable.h"

namespace kov::schema {

class FormReader;
class FormWriter;

// The ordinals are written to streams as bytes, so existing values must keep their places.
// ReadForm passes ltHistory as the highest ordinal; a value added after it needs that bound moved.
enum TLinkType : uint8_t { ltOneToMany, ltManyToOne, ltOneToOne, ltHistory };
enum TLinkDeletionType : uint8_t { dtDelete, dtNoDelete, dtEmpty, dtZero };

// Requires: filled while the schema is built, read-only afterwards (except
// HasSecurity, set by the loader before the schema is shared).
class TFieldLink : public TQ3DSStreamableObject {
 public:
  static const char* StaticClassName() { return "TFieldLink"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TFieldLink>();
  }

  TFieldLink() = default;
  // Leaves the intermediary table empty and the security flag false; both have setters of their
  // own.
  TFieldLink(std::string LinkTable, std::string LinkField, std::string LinkName,
             TLinkType linkType, TLinkDeletionType deletionType);

  const std::string& LinkTable() const { return fLinkTable; }
  void SetLinkTable(std::string value) { fLinkTable = std::move(value); }
  const std::string& LinkField() const { return fLinkField; }
  void SetLinkField(std::string value) { fLinkField = std::move(value); }
  const std::string& LinkName() const { return fLinkName; }
  void SetLinkName(std::string value) { fLinkName = std::move(value); }
  const std::string& IntermediaryTable() const { return fIntermediaryTable; }
  void SetIntermediaryTable(std::string value) { fIntermediaryTable = std::move(value); }
  bool HasSecurity() const { return fHasSecurity; }
  void SetHasSecurity(bool value) { fHasSecurity = value; }
  TLinkDeletionType DeletionType() const { return fDeletionType; }
  void SetDeletionType(TLinkDeletionType value) { fDeletionType = value; }
  TLinkType GetLinkType() const { return LinkType; }
  void SetLinkType(TLinkType value) { LinkType = value; }

  void WriteToStream(core::TStream& AStream) override;
  void ReadFromStream(core::TStream& AStream) override;
  void WriteForm(FormWriter& w) const;
  void ReadForm(FormReader& r);
  // The fewest bytes the form takes.
  static int64_t MinFormSize(const FormReader& r);

 private:
  bool fHasSecurity = false;
  std::string fLinkTable;
  std::string fLinkField;
  std::string fLinkName;
  std::string fIntermediaryTable;
  // Also what a new link keeps when read from a form older than version 20, which has no deletion
  // type.
  TLinkDeletionType fDeletionType = dtDelete;
  TLinkType LinkType = ltOneToMany;
};

}  // namespace kov::schema
