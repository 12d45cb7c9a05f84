/*
 * Pairs request rows with selected rows by id and hands each accepted row to the batch builder
 * under a fresh sequence id. ProcessCollection does the pairing and the refusals for an array,
 * then calls the virtual ProcessEntity, which decides how far to descend: not at all, through link
 * properties, or across the tables of one flat element. A row's sequence id is passed down as the
 * parent id of its children, so a parent reaches the builder before them. Builder, strategy,
 * metadata and request rows have to be set before Process runs.
 */
#include "structsql/update/entity_processors.h"

#include <map>
#include <set>
#include <string>

#include "core/json/json.h"
#include "core/variant/variant.h"
#include "platform/exception.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/metadata/metadata_table.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/update/batch_builders.h"
#include "structsql/update/search_value_strategy.h"

namespace kov::structsql {

namespace {

std::string TableText(const TMetadataTable& ATable) {
  return " for table: " + ATable.TableName() + " with alias:" + ATable.GetAlias();
}

bool LinksBySingleRow(const TMetadataTable& ATable) {
  return ATable.LinkType() == schema::ltManyToOne || ATable.LinkType() == schema::ltOneToOne;
}

// Returns a pointer into the object itself, not a copy. An absent member gives a null pointer,
// while a member holding JSON null gives a valid pointer to that null; callers rely on the
// difference.
core::Json* Member(core::Json* AObject, const std::string& AName) {
  if (AObject == nullptr || !AObject->is_object()) return nullptr;
  auto found = AObject->find(AName);
  return found == AObject->end() ? nullptr : &*found;
}

// The table's row object inside a selected element; null when it holds none.
core::Json* SelectedRow(core::Json* AElement, const TMetadataTable& ATable) {
  if (AElement == nullptr || AElement->is_null()) return nullptr;
  // Without an output property the element is the row itself, with no wrapper to open.
  if (ATable.OutputProperty().empty()) return AElement;
  return Member(AElement, ATable.OutputProperty());
}

// " (table SBK, id 5)": the row a refusal names.
std::string RowText(const TMetadataTable& ATable, int32_t AId) {
  return " (table " + ATable.TableName() + ", id " + std::to_string(AId) + ")";
}

// The same refusal naming the element of "values" its row came from.
template <typename TRefusal>
[[noreturn]] void ThrowForElement(const TRefusal& ARefusal, size_t AElement) {
  std::string message = ARefusal.Message();
  // Relies on the form RowText writes. For element 2, "version is not up to date (table SBK, id
  // 5)" becomes "version is not up to date (values element 2, table SBK, id 5)"; the offset of 2
  // steps over the space and the bracket.
  const size_t row = message.find(" (table ");
  if (row != std::string::npos) {
    message.insert(row + 2, "values element " + std::to_string(AElement) + ", ");
  }
  // Thrown with the same type, so handlers that tell refusals apart by type still match.
  throw TRefusal(message);
}

}  // namespace

void TStructuredSQLEntityProcessorBase::RefuseUnselectedLink(core::Json* ARow,
                                                             core::Json* ASelectedRow,
                                                             TMetadataTable* ATable,
                                                             bool AParentIsNew) {
  if (!NamesUnselectedRow(ARow, ASelectedRow, ATable)) return;
  int32_t id = 0;
  // NamesUnselectedRow returned only a yes, so the id is read again for the message; it is 0 or
  // above at this point.
  FSearchValueStrategy->GetEntityId(ARow, ATable, id);
  // Writing another row through this link would change a row the request
  // was not given to change; passing it over would answer it as written.
  // A new parent was not read, so no row of its links was read either.
  throw InvalidSQLQueryNotValidEntityId(
      (AParentIsNew ? "A new row cannot change an existing linked row"
                    : "The linked row is not the row its parent links to") +
      RowText(*ATable, id));
}

bool TStructuredSQLEntityProcessorBase::NamesUnselectedRow(core::Json* ARow,
                                                           core::Json* ASelectedRow,
                                                           TMetadataTable* ATable) {
  int32_t id = 0;
  // A row without an id, or with a negative one, is new and cannot name an existing row. With id 5
  // the answer is false if the selected row has id 5, and true if it has id 7 or if no selected id
  // can be read.
  if (!FSearchValueStrategy->GetEntityId(ARow, ATable, id) || id < 0) return false;
  int32_t selected = 0;
  return !(FSearchValueStrategy->GetEntityId(ASelectedRow, ATable, selected) && selected == id);
}

void TStructuredSQLEntityProcessorBase::CheckRowValues(core::Json* ARow, TMetadataTable* ATable) {
  for (const std::string& name : FSearchValueStrategy->GetUpdateableFields(ATable)) {
    // The value and field are thrown away; the call is made for the exception it raises on a value
    // that does not fit.
    core::Variant value;
    TMetadataField* field = nullptr;
    FSearchValueStrategy->GetEntityValue(ARow, ATable, name, value, field);
  }
}

void TStructuredSQLEntityProcessorBase::Process() {
  // Parent sequence 0 belongs to no row, since GenerateSequenceId starts at 1.
  ProcessCollection(FUpdateEntities, FExistingEntities, 0, FMetadata->GetTable(0));
}

// Returns null both for a row the builder already knows and for an element without a row. Callers
// stop descending on null, so the children of a new row shared by several places are walked only
// once, at its first place.
core::Json* TStructuredSQLEntityProcessorBase::AddEntityToBuilder(core::Json* AEntity,
                                                                  int32_t AParentSequenceId,
                                                                  TMetadataTable* ATable,
                                                                  int32_t& ASequenceId) {
  core::Json* row = FSearchValueStrategy->ExtractEntityFromWrapper(AEntity, ATable);
  ASequenceId = GenerateSequenceId();
  // Called even when the row is null, so that the builder can still record the emptied link on the
  // parent.
  if (FBatchBuilder->EntityFound(row, ASequenceId, AParentSequenceId, ATable)) return nullptr;
  // Every value is read before anything is written, so that one the
  // column cannot take refuses the whole request.
  if (row != nullptr) CheckRowValues(row, ATable);
  return row;
}

void TStructuredSQLEntityProcessorBase::ExistingEntitiyNotFound(core::Json* AEntity,
                                                                int32_t AParentSequenceId,
                                                                TMetadataTable* ATable) {
  core::Json* row = FSearchValueStrategy->ExtractEntityFromWrapper(AEntity, ATable);
  // Only the selected row itself is passed on as a deletion; its child rows are not walked here.
  FBatchBuilder->EntityNotFound(row, GenerateSequenceId(), AParentSequenceId, ATable);
}

// Matches the elements of one array to the selected rows of the same parent by id. Matched
// elements go on with their selected row and new ones with null. In replace mode the selected rows
// left unmatched become deletions.
void TStructuredSQLEntityProcessorBase::ProcessCollection(core::Json* ACollection,
                                                          core::Json* AExistingCollection,
                                                          int32_t AParentSequenceId,
                                                          TMetadataTable* ATable) {
  if (ACollection == nullptr || !ACollection->is_array()) return;
  // An empty selected array still counts as a selection, while a null one does not. An element
  // with id 5 is therefore refused as out of date in the first case, and as an existing row under
  // an insert or a new parent in the second.
  const bool withExisting = AExistingCollection != nullptr && AExistingCollection->is_array();
  if (AExistingCollection != nullptr && !AExistingCollection->is_array() &&
      !AExistingCollection->is_null()) {
    return;
  }
  // Holds pointers into the selected array, which must not be resized while they are in use.
  std::map<int32_t, core::Json*> existingById;
  if (withExisting) {
    for (core::Json& existing : *AExistingCollection) {
      int32_t id = 0;
      if (!FSearchValueStrategy->GetEntityId(
              FSearchValueStrategy->ExtractEntityFromWrapper(&existing, ATable), ATable, id)) {
        throw Exception("Could not find entity id" + TableText(*ATable));
      }
      // Two selected rows with one id would make the pairing ambiguous, so the whole run stops.
      if (!existingById.emplace(id, &existing).second) {
        throw Exception("Duplicated existing entity with id: " + std::to_string(id) +
                        TableText(*ATable));
      }
    }
  }
  if (!ACollection->empty()) {
    std::set<int32_t> seen;
    for (size_t i = 0; i < ACollection->size(); ++i) {
      core::Json& element = (*ACollection)[i];
      try {
        int32_t id = 0;
        const bool hasId = FSearchValueStrategy->GetEntityId(
            FSearchValueStrategy->ExtractEntityFromWrapper(&element, ATable), ATable, id);
        // Root rows share no new row: a second root element under the same
        // negative id would be dropped without a word.
        if (hasId && id < -1 && ATable->ParentTable() == nullptr && !seen.insert(id).second) {
          throw Exception("Duplicated entity with id: " + std::to_string(id) + TableText(*ATable));
        }
        // A new row has no selected counterpart. Passing null also makes its children count as
        // rows under a new parent. Repeated negative ids below the root are not refused here,
        // because the builder merges them into one record.
        if (!hasId || id < 0) {
          ProcessEntity(&element, nullptr, AParentSequenceId, ATable);
          continue;
        }
        // Ids are compared within this one array only; seen starts empty for each call.
        if (!seen.insert(id).second) {
          throw Exception("Duplicated entity with id: " + std::to_string(id) + TableText(*ATable));
        }
        auto selected = existingById.find(id);
        if (selected == existingById.end()) {
          // Without a selection (an insert, or the children of a new
          // parent) there is no read row to change: an existing row named
          // there cannot be written, and must not be answered as written.
          if (!withExisting) {
            throw InvalidSQLQueryNotValidEntityId(
                (ATable->ParentTable() == nullptr ? "Cannot insert an already existing record"
                                                  : "A new row cannot hold an existing row") +
                RowText(*ATable, id));
          }
          // The selection holds every row the request names that still
          // exists; one missing was deleted (or hidden) since the client
          // read it.
          throw InvalidSQLQueryEntityNotUpToDate("version is not up to date" +
                                                 RowText(*ATable, id));
        }
        core::Json* existing = selected->second;
        // Whatever stays in the map after the loop was not named by the request, which is what the
        // replace step below deletes.
        existingById.erase(selected);
        ProcessEntity(&element, existing, AParentSequenceId, ATable);
      } catch (const InvalidSQLQueryTypeException& e) {
        // A refused value names the element of "values" it stands in.
        if (ATable->ParentTable() != nullptr) throw;
        // Refusals from nested collections pass through unchanged until they reach the root loop,
        // so the index is that of the root element, however deep the value stands.
        throw InvalidSQLQueryTypeException(static_cast<int64_t>(i), e);
      } catch (const InvalidSQLQueryEntityNotUpToDate& e) {
        if (ATable->ParentTable() != nullptr) throw;
        ThrowForElement(e, i);
      } catch (const InvalidSQLQueryNotValidEntityId& e) {
        if (ATable->ParentTable() != nullptr) throw;
        ThrowForElement(e, i);
      }
    }
  }
  // Runs after all elements were matched, and also for an empty request array: in replace mode []
  // deletes every selected row of this parent. A missing array returned at the top and deletes
  // nothing. Deletions are added in ascending id order.
  if (FDoReplace && withExisting) {
    for (auto& entry : existingById) ExistingEntitiyNotFound(entry.second, AParentSequenceId, ATable);
  }
}

void TStructuredSQLRootEntitiyProcessor::ProcessEntity(core::Json* AEntity, core::Json*,
                                                       int32_t AParentSequenceId,
                                                       TMetadataTable* ATable) {
  int32_t sequenceId = 0;
  // The returned row is not needed because child tables are not visited. The id checks of
  // ProcessCollection have already been applied.
  AddEntityToBuilder(AEntity, AParentSequenceId, ATable, sequenceId);
}

// Writes the row first, then descends into its child tables by link property, carrying along the
// matching part of the selected row.
void TStructuredSQLEntityEntityFormatProcessor::ProcessEntity(core::Json* AEntity,
                                                              core::Json* AExistingEntity,
                                                              int32_t AParentSequenceId,
                                                              TMetadataTable* ATable) {
  // Reached for a link property the request leaves out: nothing is added, so the link stays as it
  // is. A property holding JSON null is not a null pointer and goes on to the builder.
  if (AEntity == nullptr) return;
  int32_t sequenceId = 0;
  core::Json* row = AddEntityToBuilder(AEntity, AParentSequenceId, ATable, sequenceId);
  if (row == nullptr) return;
  core::Json* existingRow = FSearchValueStrategy->ExtractEntityFromWrapper(AExistingEntity, ATable);
  for (TMetadataTable* child : ATable->ChildTables()) {
    if (child->IsMultivalueTable()) continue;
    // A missing or null selected row is handed down as it is, so everything below it is treated as
    // having no selection.
    core::Json* existingChild = existingRow == nullptr || existingRow->is_null()
                                    ? existingRow
                                    : Member(existingRow, child->LinkProperty());
    if (LinksBySingleRow(*child)) {
      core::Json* childElement = Member(row, child->LinkProperty());
      // Checked before the child is added, because a single-row link does not go through the id
      // pairing of ProcessCollection.
      RefuseUnselectedLink(FSearchValueStrategy->ExtractEntityFromWrapper(childElement, child),
                           SelectedRow(existingChild, *child), child, existingRow == nullptr);
      ProcessEntity(childElement, existingChild, sequenceId, child);
    } else if (child->LinkType() == schema::ltOneToMany) {
      // Child rows are touched only when the request names their property, so even in replace mode
      // an omitted list deletes nothing.
      if (core::Json* children = Member(row, child->LinkProperty())) {
        ProcessCollection(children, existingChild, sequenceId, child);
      }
    }
  }
}

void TStructuredSQLEntityDatasetFormatProcessor::Process() {
  for (int32_t i = 0; i < FMetadata->TableCount(); ++i) {
    const TMetadataTable* table = FMetadata->GetTable(i);
    // The check covers all tables before the walk starts, so a refused query leaves the builder
    // without any rows.
    if (table->ParentTable() != nullptr && table->LinkType() == schema::ltOneToMany) {
      throw Exception(
          "Dataset update is not avialable when using one-to-many relationship. Table found: " +
          table->TableName());
    }
  }
  TStructuredSQLEntityProcessorBase::Process();
}

// Calls itself with the same flat element for each linked table; only the table and the parent
// sequence id change.
void TStructuredSQLEntityDatasetFormatProcessor::ProcessEntity(core::Json* AEntity,
                                                               core::Json* AExistingEntity,
                                                               int32_t AParentSequenceId,
                                                               TMetadataTable* ATable) {
  core::Json* row = FSearchValueStrategy->ExtractEntityFromWrapper(AEntity, ATable);
  if (row == nullptr) return;
  const bool hasParent = ATable->ParentTable() != nullptr;
  core::Variant id;
  const bool hasId = FSearchValueStrategy->GetEntityIdAsVariant(row, ATable, id);
  // A linked table whose id column is not in the row is left alone, together with the tables
  // linked below it. The root goes on without an id, as a new row.
  if (hasParent && !hasId) return;
  // A selected element is one flat row under the root table's property:
  // the linked table's columns are there, not under its own property.
  if (hasParent)
    RefuseUnselectedLink(row, SelectedRow(AExistingEntity, *FMetadata->GetTable(0)), ATable,
                         AExistingEntity == nullptr);
  int32_t sequenceId = 0;
  // The id is present but null, so the request empties the link. The builder gets a null row,
  // which makes no record but reaches the parent's reference for the join field. There is no row
  // to descend from, so the walk ends here.
  if (hasParent && id.IsNull()) {
    sequenceId = GenerateSequenceId();
    FBatchBuilder->EntityFound(nullptr, sequenceId, AParentSequenceId, ATable);
    return;
  }
  if (AddEntityToBuilder(AEntity, AParentSequenceId, ATable, sequenceId) == nullptr) return;
  for (TMetadataTable* child : ATable->ChildTables()) {
    if (child->IsMultivalueTable() || !LinksBySingleRow(*child)) continue;
    // The new sequence id becomes the parent id, so tables linked over several steps chain up
    // correctly.
    ProcessEntity(AEntity, AExistingEntity, sequenceId, child);
  }
}

}  // namespace kov::structsql
