#pragma once

// Command feedback: the report of one command run or one request, an
// outcome that rises with every message added, a command type, texts, and
// messages ordered worst first, which can be grouped under a parent.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entity/command/outcome.h"

namespace kov::entity {

class IKOMessage;
using IKOMessageRef = std::shared_ptr<IKOMessage>;

// One message; children are owned, the parent link is weak.
class IKOMessage {
 public:
  virtual ~IKOMessage() = default;
  virtual std::string GetTitle() = 0;
  virtual std::string GetDescription() = 0;
  virtual CModelValidationOutcome GetLevel() = 0;
  virtual bool HasDataPart() = 0;
  virtual int32_t GetRecordID() = 0;
  virtual std::string GetDataQualifier() = 0;
  virtual void setMessageValues(const std::string& ATitle, const std::string& ADescription,
                                CModelValidationOutcome ALevel, bool AHasDataPart,
                                int32_t ARecordId, const std::string& ADataQualifier) = 0;
  virtual void AddChild(const IKOMessageRef& ARMessage) = 0;
  // Null for an index outside the children.
  virtual IKOMessageRef GetChild(int32_t Index) = 0;
  virtual int32_t NumberOfChildren() = 0;
  virtual bool HasParent() = 0;
  virtual void setParent(const IKOMessageRef& AParent) = 0;
  // Same title, description (exact), level and data-part flag, and for data
  // messages the same record id and qualifier; children play no part.
  virtual bool equalsTo(const IKOMessageRef& AMessage) = 0;
};

// Not thread-safe: one thread at a time.
class RMessage : public IKOMessage, public std::enable_shared_from_this<RMessage> {
 public:
  std::string GetTitle() override { return F_Title; }
  std::string GetDescription() override { return F_Description; }
  CModelValidationOutcome GetLevel() override { return F_Level; }
  bool HasDataPart() override { return F_IsDataMessage; }
  int32_t GetRecordID() override { return F_RecordId; }
  std::string GetDataQualifier() override { return F_DataQualifier; }
  void setMessageValues(const std::string& ATitle, const std::string& ADescription,
                        CModelValidationOutcome ALevel, bool AHasDataPart, int32_t ARecordId,
                        const std::string& ADataQualifier) override;
  // Appends a copy of the message (its values, and references to its
  // children) whose parent is this one; the message's own parent becomes
  // this one as well.
  void AddChild(const IKOMessageRef& ARMessage) override;
  IKOMessageRef GetChild(int32_t Index) override;
  int32_t NumberOfChildren() override { return static_cast<int32_t>(fChildren.size()); }
  bool HasParent() override { return !fParent.expired(); }
  void setParent(const IKOMessageRef& AParent) override { fParent = AParent; }
  bool equalsTo(const IKOMessageRef& AMessage) override;

 private:
  std::vector<IKOMessageRef> fChildren;
  std::weak_ptr<IKOMessage> fParent;
  CModelValidationOutcome F_Level = CVO_not_executed_yet;
  std::string F_Title;
  std::string F_Description;
  bool F_IsDataMessage = false;
  int32_t F_RecordId = 0;
  std::string F_DataQualifier;
};

class IKOFeedback;
using IKOFeedbackRef = std::shared_ptr<IKOFeedback>;

class IKOFeedback {
 public:
  virtual ~IKOFeedback() = default;
  // May lower the outcome.
  virtual void setStatus(CModelValidationOutcome status) = 0;
  virtual void setCommandType(CKOCommandType ACommandType) = 0;
  virtual void setTitle(const std::string& ATitle) = 0;
  virtual void setDescription(const std::string& ADescr) = 0;
  virtual CModelValidationOutcome getOutcome() = 0;
  virtual CKOCommandType getCommandType() = 0;
  virtual std::string getTitle() = 0;
  virtual void setSubStatusType(const std::string& ASubStatusType) = 0;
  virtual std::string getSubStatusType() = 0;
  // The top-level message's values; CVO_Ok, "", "", false, -1 and "" for an
  // index outside the messages.
  virtual CModelValidationOutcome getMessageLevel(int32_t index) = 0;
  virtual std::string getMessageTitle(int32_t index) = 0;
  virtual std::string getMessageDescription(int32_t index) = 0;
  virtual bool hasMessageDataPart(int32_t index) = 0;
  virtual int32_t getMessageRecordId(int32_t index) = 0;
  virtual std::string getMessageDataQualifier(int32_t index) = 0;
  virtual std::string getDescription() = 0;
  virtual int32_t getMessageCount() = 0;
  // ERangeError for an index outside the top-level messages.
  virtual IKOMessageRef getMessage(int32_t Index) = 0;
  // Adds every top-level message of AFeedback not present here (children,
  // outcome and texts are not taken over).
  virtual void mergeMessages(const IKOFeedbackRef& AFeedback) = 0;
  // Drops a message equal to a top-level one; otherwise inserts it after
  // every message of the same or a worse level (or collects it while a group
  // is open), and raises the outcome to its level with that level's title.
  virtual void addMessage(CModelValidationOutcome ALevel, const std::string& ATitle,
                          const std::string& ADescription, bool AIsDataMessage,
                          int32_t AEntityId, const std::string& ADataQualifier) = 0;
  virtual IKOFeedbackRef clone() = 0;
  // Groups do not nest; EndGrouping adds one collected message as it is and
  // two or more as children of a new parent message.
  virtual void BeginGrouping() = 0;
  virtual void EndGrouping(CModelValidationOutcome ALevel, const std::string& ATitle,
                           const std::string& ADescription) = 0;
  // ERangeError for an index outside the top-level messages.
  virtual bool hasMessageParent(int32_t Index) = 0;
  virtual bool isMessageParent(int32_t Index) = 0;
  virtual int32_t getMessageChildCount(int32_t Index) = 0;
  virtual void clearMessages() = 0;
  // -1 when none (or for null).
  virtual int32_t indexOf(const IKOMessageRef& AMessage) = 0;
  // The JSON text of the feedback (HTML-escaped form).
  virtual std::string getJson() = 0;
};

// Not thread-safe: one thread at a time (the request that owns it).
class TBaseFeedback : public IKOFeedback {
 public:
  static IKOFeedbackRef Create() { return std::make_shared<TBaseFeedback>(); }

  void setStatus(CModelValidationOutcome status) override { F_Status = status; }
  void setCommandType(CKOCommandType ACommandType) override { F_CommandType = ACommandType; }
  void setTitle(const std::string& ATitle) override { F_Title = ATitle; }
  void setDescription(const std::string& ADescr) override { F_Description = ADescr; }
  CModelValidationOutcome getOutcome() override { return F_Status; }
  CKOCommandType getCommandType() override { return F_CommandType; }
  std::string getTitle() override { return F_Title; }
  void setSubStatusType(const std::string& ASubStatusType) override {
    F_SubStatusType = ASubStatusType;
  }
  std::string getSubStatusType() override { return F_SubStatusType; }
  CModelValidationOutcome getMessageLevel(int32_t index) override;
  std::string getMessageTitle(int32_t index) override;
  std::string getMessageDescription(int32_t index) override;
  bool hasMessageDataPart(int32_t index) override;
  int32_t getMessageRecordId(int32_t index) override;
  std::string getMessageDataQualifier(int32_t index) override;
  std::string getDescription() override { return F_Description; }
  int32_t getMessageCount() override { return static_cast<int32_t>(F_Messages.size()); }
  IKOMessageRef getMessage(int32_t Index) override;
  void mergeMessages(const IKOFeedbackRef& AFeedback) override;
  void addMessage(CModelValidationOutcome ALevel, const std::string& ATitle,
                  const std::string& ADescription, bool AIsDataMessage, int32_t AEntityId,
                  const std::string& ADataQualifier) override;
  IKOFeedbackRef clone() override;
  void BeginGrouping() override { F_Grouping = true; }
  void EndGrouping(CModelValidationOutcome ALevel, const std::string& ATitle,
                   const std::string& ADescription) override;
  bool hasMessageParent(int32_t Index) override { return getMessage(Index)->HasParent(); }
  bool isMessageParent(int32_t Index) override {
    return getMessage(Index)->NumberOfChildren() > 0;
  }
  int32_t getMessageChildCount(int32_t Index) override {
    return getMessage(Index)->NumberOfChildren();
  }
  void clearMessages() override { F_Messages.clear(); }
  int32_t indexOf(const IKOMessageRef& AMessage) override;
  std::string getJson() override;

 private:
  // The top-level message at index, or null outside the list.
  IKOMessage* MessageAt(int32_t index) const;
  // addMessage of a message's own values.
  void AddCopyOf(IKOMessage& message);

  std::vector<IKOMessageRef> F_Messages;
  CModelValidationOutcome F_Status = CVO_not_executed_yet;
  std::string F_Title;
  std::string F_Description;
  CKOCommandType F_CommandType = CT_Undefined;
  std::string F_SubStatusType;
  bool F_Grouping = false;
  std::vector<IKOMessageRef> F_PotentialGroup;
};

}  // namespace kov::entity
