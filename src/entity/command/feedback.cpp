/*
 * Collects messages into a feedback whose list runs from the highest level down without equal
 * entries, and whose status rises with what is added. Merges, copies and closed groups go through
 * addMessage, which applies these rules. While grouping is on, new messages wait in
 * F_PotentialGroup, though they already raise the status; EndGrouping then moves them to the list,
 * alone or under one parent message. Messages can hold children and are compared by value, not by
 * identity.
 */
#include "entity/command/feedback.h"

#include <algorithm>

#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/json/entity_json.h"

namespace kov::entity {

void RMessage::setMessageValues(const std::string& ATitle, const std::string& ADescription,
                                CModelValidationOutcome ALevel, bool AHasDataPart,
                                int32_t ARecordId, const std::string& ADataQualifier) {
  F_Title = ATitle;
  F_Description = ADescription;
  F_Level = ALevel;
  F_IsDataMessage = AHasDataPart;
  F_RecordId = ARecordId;
  F_DataQualifier = ADataQualifier;
}

// Stores a copy of the message, not the message itself; the copy gets its own list of children,
// but the children in it are the same objects. Null is ignored.
void RMessage::AddChild(const IKOMessageRef& ARMessage) {
  if (!ARMessage) return;
  auto copy = std::make_shared<RMessage>();
  copy->setMessageValues(ARMessage->GetTitle(), ARMessage->GetDescription(),
                         ARMessage->GetLevel(), ARMessage->HasDataPart(),
                         ARMessage->GetRecordID(), ARMessage->GetDataQualifier());
  for (int32_t i = 0; i < ARMessage->NumberOfChildren(); ++i)
    if (IKOMessageRef child = ARMessage->GetChild(i)) copy->fChildren.push_back(child);
  // shared_from_this needs this message to be held by a shared_ptr already; on a stack object it
  // would throw.
  IKOMessageRef self = shared_from_this();
  copy->setParent(self);
  fChildren.push_back(copy);
  // The caller's message also learns its parent, although the list holds only the copy.
  ARMessage->setParent(self);
}

IKOMessageRef RMessage::GetChild(int32_t Index) {
  if (Index < 0 || Index >= NumberOfChildren()) return nullptr;
  return fChildren[static_cast<size_t>(Index)];
}

bool RMessage::equalsTo(const IKOMessageRef& AMessage) {
  if (!AMessage) return false;
  if (F_Title != AMessage->GetTitle() || F_Description != AMessage->GetDescription() ||
      F_Level != AMessage->GetLevel() || F_IsDataMessage != AMessage->HasDataPart())
    return false;
  // Record id and qualifier count only for data messages: two plain messages with ids 5 and 7 and
  // the same texts and level are equal. Children are not compared.
  return !F_IsDataMessage || (F_RecordId == AMessage->GetRecordID() &&
                              F_DataQualifier == AMessage->GetDataQualifier());
}

// The pointer is not owning; null marks an index outside the list, which the getters below turn
// into neutral defaults.
IKOMessage* TBaseFeedback::MessageAt(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(F_Messages.size())) return nullptr;
  return F_Messages[static_cast<size_t>(index)].get();
}

CModelValidationOutcome TBaseFeedback::getMessageLevel(int32_t index) {
  IKOMessage* m = MessageAt(index);
  return m ? m->GetLevel() : CVO_Ok;
}
std::string TBaseFeedback::getMessageTitle(int32_t index) {
  IKOMessage* m = MessageAt(index);
  return m ? m->GetTitle() : std::string();
}
std::string TBaseFeedback::getMessageDescription(int32_t index) {
  IKOMessage* m = MessageAt(index);
  return m ? m->GetDescription() : std::string();
}
bool TBaseFeedback::hasMessageDataPart(int32_t index) {
  IKOMessage* m = MessageAt(index);
  return m && m->HasDataPart();
}
int32_t TBaseFeedback::getMessageRecordId(int32_t index) {
  IKOMessage* m = MessageAt(index);
  return m ? m->GetRecordID() : -1;
}
std::string TBaseFeedback::getMessageDataQualifier(int32_t index) {
  IKOMessage* m = MessageAt(index);
  return m ? m->GetDataQualifier() : std::string();
}

// Unlike the getters above, a bad index throws here, so a result of indexOf must be known not to
// be -1.
IKOMessageRef TBaseFeedback::getMessage(int32_t Index) {
  if (!MessageAt(Index))
    throw ERangeError("List index out of bounds (" + std::to_string(Index) + ")");
  return F_Messages[static_cast<size_t>(Index)];
}

int32_t TBaseFeedback::indexOf(const IKOMessageRef& AMessage) {
  if (!AMessage) return -1;
  for (size_t i = 0; i < F_Messages.size(); ++i)
    if (F_Messages[i]->equalsTo(AMessage)) return static_cast<int32_t>(i);
  return -1;
}

void TBaseFeedback::addMessage(CModelValidationOutcome ALevel, const std::string& ATitle,
                               const std::string& ADescription, bool AIsDataMessage,
                               int32_t AEntityId, const std::string& ADataQualifier) {
  auto message = std::make_shared<RMessage>();
  message->setMessageValues(ATitle, ADescription, ALevel, AIsDataMessage, AEntityId,
                            ADataQualifier);
  // A duplicate leaves before the status is touched. Only F_Messages is searched, so messages
  // still waiting in a group are not compared.
  if (indexOf(message) >= 0) return;
  if (F_Grouping) {
    F_PotentialGroup.push_back(message);
  } else {
    // Inserts before the first lower level, so equal levels keep their order of arrival: a middle
    // level added to high, middle, low lands third.
    auto better = std::find_if(F_Messages.begin(), F_Messages.end(),
                               [ALevel](const IKOMessageRef& m) { return m->GetLevel() < ALevel; });
    F_Messages.insert(better, message);
  }
  // Only a strictly higher level replaces the title and clears the description; an equal or lower
  // one leaves both as they were.
  if (ALevel > F_Status) {
    F_Status = ALevel;
    F_Title = getValidatorOutcomeTitle(ALevel, false);
    F_Description.clear();
  }
}

// Takes the message's own values; its children are not carried over.
void TBaseFeedback::AddCopyOf(IKOMessage& message) {
  addMessage(message.GetLevel(), message.GetTitle(), message.GetDescription(),
             message.HasDataPart(), message.GetRecordID(), message.GetDataQualifier());
}

void TBaseFeedback::mergeMessages(const IKOFeedbackRef& AFeedback) {
  if (!AFeedback) {
    EntityLogDebug("TBaseFeedback.mergeMessages: Unable to merge the messages, nil parameter");
    return;
  }
  for (int32_t i = 0; i < AFeedback->getMessageCount(); ++i) {
    IKOMessageRef m = AFeedback->getMessage(i);
    if (indexOf(m) >= 0) continue;
    const bool data = m->HasDataPart();
    // A plain message is added with -1 and an empty qualifier, whatever it carried.
    addMessage(m->GetLevel(), m->GetTitle(), m->GetDescription(), data,
               data ? m->GetRecordID() : -1, data ? m->GetDataQualifier() : std::string());
  }
}

void TBaseFeedback::EndGrouping(CModelValidationOutcome ALevel, const std::string& ATitle,
                                const std::string& ADescription) {
  // Must be off before anything is added below, or addMessage would put the messages back into the
  // group.
  F_Grouping = false;
  std::vector<IKOMessageRef> collected = std::move(F_PotentialGroup);
  F_PotentialGroup.clear();
  // A single message goes in as it is, without the given parent texts and level; an empty group
  // adds nothing.
  if (collected.size() == 1) {
    AddCopyOf(*collected.front());
  } else if (collected.size() > 1) {
    auto parent = std::make_shared<RMessage>();
    parent->setMessageValues(ATitle, ADescription, ALevel, false, -1, "");
    addMessage(ALevel, ATitle, ADescription, false, -1, "");
    // The parent as it stands in the list: the one just added, or an equal
    // one that was there already.
    IKOMessageRef held = getMessage(indexOf(parent));
    for (const IKOMessageRef& m : collected) held->AddChild(m);
  }
}

IKOFeedbackRef TBaseFeedback::clone() {
  auto copy = std::make_shared<TBaseFeedback>();
  // Status and texts are set before the messages, so that addMessage leaves them alone for levels
  // not above that status. Messages waiting in an open group are not copied.
  copy->setStatus(F_Status);
  copy->setCommandType(F_CommandType);
  copy->setTitle(F_Title);
  copy->setDescription(F_Description);
  copy->setSubStatusType(F_SubStatusType);
  for (const IKOMessageRef& m : F_Messages) copy->AddCopyOf(*m);
  return copy;
}

std::string TBaseFeedback::getJson() { return FeedbackToJSON(*this); }

}  // namespace kov::entity
