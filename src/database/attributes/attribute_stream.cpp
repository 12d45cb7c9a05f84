// The catalogue's stream form (formats.md): attributes, classes, field
// types, level groups, and from version 128 the sets. Members added over
// time travel only from their stream structure version on.

#include <string>

#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"
#include "database/attributes/attribute_core.h"

namespace kov::database {

namespace {

// Security properties, attribute info, field rules and sets travel from
// this version on; an attribute's top-level flag from kCatalogueTopLevelVersion.
constexpr int32_t kCatalogueRulesVersion = 128;
constexpr int32_t kCatalogueTopLevelVersion = 48;

// The fewest bytes one entry of each kind takes in the stream: a count
// larger than the bytes left could hold is refused before anything is
// sized from it.
constexpr int64_t kStreamIntBytes = 4;
constexpr int64_t kStreamMinString = 4;

int32_t ReadCatalogueCount(platform::TStream& stream, int64_t minEntryBytes, const char* what) {
  const int32_t count = core::ReadIntFromStream(stream);
  const int64_t left = stream.Size() - stream.Position();
  if (count < 0 || static_cast<int64_t>(count) * minEntryBytes > left)
    throw EAttributeCatalogueError("Malformed attribute catalogue stream: " + std::string(what) +
                                   " count " + std::to_string(count) + " with " +
                                   std::to_string(left) + " bytes left");
  return count;
}

void WriteCatalogueCount(size_t count, platform::TStream& stream) {
  core::writeIntToStream(static_cast<int32_t>(count), stream);
}

}  // namespace

void TAttributeCollectionCore::WriteToStream(platform::TStream& AStream) const {
  const int32_t V = core::StructureVersionOf(AStream);
  WriteCatalogueCount(fAttr.size(), AStream);
  for (const RAttr& attr : fAttr) {
    core::writeIntToStream(attr.ID, AStream);
    core::writeIntToStream(attr.AttrClass, AStream);
    WriteCatalogueCount(attr.ChildNodes.size(), AStream);
    for (int32_t child : attr.ChildNodes) core::writeIntToStream(child, AStream);
    core::writeStringToStream(attr.Description, AStream);
    if (V >= kCatalogueTopLevelVersion) core::writeBoolToStream(attr.TopLevel, AStream);
    if (V >= kCatalogueRulesVersion) {
      core::writeStringToStream(attr.Info, AStream);
      WriteCatalogueCount(attr.SecurityProperties.size(), AStream);
      for (const RAttrSecurityProperties& property : attr.SecurityProperties) {
        core::writeStringToStream(property.Key, AStream);
        WriteCatalogueCount(property.Values.size(), AStream);
        for (const std::string& value : property.Values) core::writeStringToStream(value, AStream);
      }
    }
  }
  WriteCatalogueCount(fAttrClasses.size(), AStream);
  for (const RAttrClass& attrClass : fAttrClasses) {
    core::writeStringToStream(attrClass.Name, AStream);
    core::writeIntToStream(attrClass.ID, AStream);
    WriteCatalogueCount(attrClass.fields.size(), AStream);
    for (const RAttrField& field : attrClass.fields) {
      core::writeIntToStream(field.ID, AStream);
      core::writeIntToStream(field.LevelsGroup, AStream);
      core::writeStringToStream(field.Name, AStream);
      core::writeIntToStream(field.FieldType, AStream);
      if (V >= kCatalogueRulesVersion) {
        core::writeStringToStream(field.EditRule, AStream);
        core::writeStringToStream(field.RequestRule, AStream);
        core::writeBoolToStream(field.IsInterest, AStream);
      }
    }
  }
  WriteCatalogueCount(fFieldTypes.size(), AStream);
  for (const RAttrFieldType& type : fFieldTypes) {
    core::writeStringToStream(type.TypeName, AStream);
    core::writeStringToStream(type.Table, AStream);
    core::writeByteToStream(static_cast<uint8_t>(type.FieldType), AStream);
    core::writeIntToStream(type.ID, AStream);
  }
  WriteCatalogueCount(fLevelGroups.size(), AStream);
  for (const RLevelGroup& group : fLevelGroups) {
    core::writeStringToStream(group.Description, AStream);
    core::writeIntToStream(group.ID, AStream);
    WriteCatalogueCount(group.Levels.size(), AStream);
    for (const RLevel& level : group.Levels) {
      core::writeIntToStream(level.Value, AStream);
      core::writeStringToStream(level.Description, AStream);
    }
  }
  if (V >= kCatalogueRulesVersion) {
    WriteCatalogueCount(fAttrSets.size(), AStream);
    for (const RAttributeSet& set : fAttrSets) {
      core::writeIntToStream(set.ID, AStream);
      core::writeStringToStream(set.Name, AStream);
      core::writeStringToStream(set.Table, AStream);
      core::writeIntToStream(set.RequestSetID, AStream);
    }
  }
}

void TAttributeCollectionCore::ReadfromStream(platform::TStream& AStream) {
  const int32_t V = core::StructureVersionOf(AStream);
  // Read into new lists and take them only when the whole stream was read,
  // so that a malformed stream leaves the core as it was.
  std::vector<RAttr> attrs(static_cast<size_t>(ReadCatalogueCount(AStream, 3 * kStreamIntBytes + kStreamMinString,
                                                         "attribute")));
  for (RAttr& attr : attrs) {
    attr.ID = core::ReadIntFromStream(AStream);
    attr.AttrClass = core::ReadIntFromStream(AStream);
    attr.ChildNodes.resize(static_cast<size_t>(ReadCatalogueCount(AStream, kStreamIntBytes, "child")));
    for (int32_t& child : attr.ChildNodes) child = core::ReadIntFromStream(AStream);
    attr.Description = core::ReadStringFromStream(AStream);
    if (V >= kCatalogueTopLevelVersion) attr.TopLevel = core::ReadBoolFromStream(AStream);
    if (V >= kCatalogueRulesVersion) {
      attr.Info = core::ReadStringFromStream(AStream);
      attr.SecurityProperties.resize(static_cast<size_t>(
          ReadCatalogueCount(AStream, kStreamMinString + kStreamIntBytes, "security property")));
      for (RAttrSecurityProperties& property : attr.SecurityProperties) {
        property.Key = core::ReadStringFromStream(AStream);
        property.Values.resize(static_cast<size_t>(ReadCatalogueCount(AStream, kStreamMinString, "value")));
        for (std::string& value : property.Values) value = core::ReadStringFromStream(AStream);
      }
    }
  }
  std::vector<RAttrClass> classes(
      static_cast<size_t>(ReadCatalogueCount(AStream, kStreamMinString + 2 * kStreamIntBytes, "class")));
  for (RAttrClass& attrClass : classes) {
    attrClass.Name = core::ReadStringFromStream(AStream);
    attrClass.ID = core::ReadIntFromStream(AStream);
    attrClass.fields.resize(
        static_cast<size_t>(ReadCatalogueCount(AStream, 3 * kStreamIntBytes + kStreamMinString, "field")));
    for (RAttrField& field : attrClass.fields) {
      field.ID = core::ReadIntFromStream(AStream);
      field.LevelsGroup = core::ReadIntFromStream(AStream);
      field.Name = core::ReadStringFromStream(AStream);
      field.FieldType = core::ReadIntFromStream(AStream);
      if (V >= kCatalogueRulesVersion) {
        field.EditRule = core::ReadStringFromStream(AStream);
        field.RequestRule = core::ReadStringFromStream(AStream);
        field.IsInterest = core::ReadBoolFromStream(AStream);
      }
    }
  }
  std::vector<RAttrFieldType> types(
      static_cast<size_t>(ReadCatalogueCount(AStream, 2 * kStreamMinString + 1 + kStreamIntBytes, "field type")));
  for (RAttrFieldType& type : types) {
    type.TypeName = core::ReadStringFromStream(AStream);
    type.Table = core::ReadStringFromStream(AStream);
    type.FieldType = static_cast<core::TFieldType>(core::ReadByteFromStream(AStream));
    type.ID = core::ReadIntFromStream(AStream);
  }
  std::vector<RLevelGroup> groups(
      static_cast<size_t>(ReadCatalogueCount(AStream, kStreamMinString + 2 * kStreamIntBytes, "level group")));
  for (RLevelGroup& group : groups) {
    group.Description = core::ReadStringFromStream(AStream);
    group.ID = core::ReadIntFromStream(AStream);
    group.Levels.resize(static_cast<size_t>(ReadCatalogueCount(AStream, kStreamIntBytes + kStreamMinString, "level")));
    for (RLevel& level : group.Levels) {
      level.Value = core::ReadIntFromStream(AStream);
      level.Description = core::ReadStringFromStream(AStream);
    }
  }
  const bool withSets = V >= kCatalogueRulesVersion;
  std::vector<RAttributeSet> sets;
  if (withSets) {
    sets.resize(static_cast<size_t>(ReadCatalogueCount(AStream, 2 * kStreamIntBytes + 2 * kStreamMinString, "set")));
    for (RAttributeSet& set : sets) {
      set.ID = core::ReadIntFromStream(AStream);
      set.Name = core::ReadStringFromStream(AStream);
      set.Table = core::ReadStringFromStream(AStream);
      set.RequestSetID = core::ReadIntFromStream(AStream);
    }
  }
  fAttr = std::move(attrs);
  fAttrClasses = std::move(classes);
  fFieldTypes = std::move(types);
  fLevelGroups = std::move(groups);
  // Below version 128 the sets keep what they held.
  if (withSets) fAttrSets = std::move(sets);
  platform::MutexLock guard(fCS);
  fTopLevelArray.clear();
  fTopNodesCalculated = false;
}

}  // namespace kov::database
