// A record's attachment list in memory: adding and replacing by name,
// positions of live and deleted entries, the errors of bad positions, and
// which entries a save carries.

#include "database/attachments/attachment_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../memory_driver.h"
#include "containers/objlib/objlib_memory_stream.h"
#include "core/text/string_list.h"
#include "support/error_of.h"

namespace kov::database {
namespace {

class AttachmentListTest : public ::testing::Test {
 protected:
  AttachmentListTest() : list_(db_, 7, "RES") {}

  int32_t Add(const std::string& name, const std::string& bytes) {
    containers::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return list_.AddReplaceAttachment(name, &stream);
  }

  testing::MemoryDriver db_;
  TAttachmentList list_;
};

TEST_F(AttachmentListTest, AFileOfTheSameNameInAnyCaseReplacesTheEntry) {
  EXPECT_EQ(Add("C:\\docs\\cv.doc", "first"), 0);
  EXPECT_EQ(Add("/other/folder/CV.DOC", std::string("sec\0nd", 6)), 0);
  ASSERT_EQ(list_.GetAttachmentCount(), 1);
  const TAttachmentFileData& entry = list_.getAttachment(0);
  EXPECT_EQ(entry.FileName(), "CV.DOC");
  EXPECT_EQ(entry.DataAsString(), std::string("sec\0nd", 6));
  EXPECT_EQ(entry.FileSize, 6);
  // Names are compared as given: a path finds nothing.
  EXPECT_EQ(list_.GetAttachmentIndex("C:\\docs\\cv.doc"), -1);
  EXPECT_EQ(list_.GetAttachmentIndex("cv.doc"), 0);
}

TEST_F(AttachmentListTest, DeletedEntriesFollowTheLiveOnesAndAreNoLongerWritable) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) Add(name, name);
  list_.DeleteAttachment(0);
  EXPECT_EQ(list_.GetAttachmentCount(), 2);
  EXPECT_EQ(list_.GetTotalAttachmentCount(), 3);
  EXPECT_EQ(list_.getAttachment(0).FileName(), "b.txt");
  EXPECT_EQ(list_.getAttachment(1).FileName(), "c.txt");
  EXPECT_EQ(list_.getAttachment(2).FileName(), "a.txt");
  EXPECT_TRUE(list_.getAttachment(2).Null());
  containers::TMemoryStream out;
  EXPECT_EQ(test_support::ErrorOf<EAttachmentIndex>(
                [&] { list_.SaveAttachmentDataToStream(2, out); }),
            "Invalid Attachment Index: 2");
  EXPECT_EQ(test_support::ErrorOf<EAttachmentIndex>([&] { list_.DeleteAttachment("z.txt"); }),
            "Invalid Attachmnet Index: -1");
  EXPECT_EQ(test_support::ErrorOf<EAttachmentIndex>([&] { list_.getAttachment(3); }),
            "Invalid Attachmnet Index: 3");
  // A deleted position cannot be deleted again, and no live entry is lost.
  EXPECT_THROW(list_.DeleteAttachment(2), EAttachmentIndex);
  EXPECT_EQ(list_.GetAttachmentCount(), 2);
  core::TStringList names;
  list_.GetAttachmentList(names);
  EXPECT_EQ(names.CommaText(), "b.txt,c.txt");
  list_.DeleteAll();
  EXPECT_EQ(list_.GetAttachmentCount(), 0);
  EXPECT_EQ(list_.GetTotalAttachmentCount(), 3);
}

TEST_F(AttachmentListTest, ASaveCarriesNewChangedAndStoredDeletedEntriesOnly) {
  // Entries as read from ATT: stored, not yet fetched.
  for (const char* stored : {"1", "2", "3"}) {
    TAttachmentFileData& entry = list_.getAttachment(list_.AppendAttachmentList());
    entry.SetRetrievalString(stored);
    entry.SetFileName(std::string("s") + stored);
    entry.SetDataAsString(std::string("bytes ") + stored);
  }
  EXPECT_TRUE(list_.ChangedEntries().empty());
  Add("s2", "replaced");                 // stored 2 changes
  list_.DeleteAttachment("s3");          // stored 3 is deleted
  Add("new.bin", "");                    // a new file, even an empty one
  const int32_t never = Add("gone.bin", "x");
  list_.DeleteAttachment(never);         // new and deleted: nothing to save
  std::string carried;
  for (const TAttachmentFileData* entry : list_.ChangedEntries())
    carried += entry->FileName() + (entry->Null() ? "-" : "+") + " ";
  EXPECT_EQ(carried, "s2+ new.bin+ s3- ");
}

TEST_F(AttachmentListTest, NamesThatAreNoPlainFileNamesAreRefusedBeforeTheListChanges) {
  for (const std::string& name :
       {std::string(), std::string("."), std::string(".."), std::string("docs/"),
        std::string("C:\\docs\\.."), std::string("a\0b", 3), std::string("tab\there"),
        std::string("del\x7f"), std::string("c1\xc2\x85")}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    EXPECT_EQ(test_support::ErrorOf<EAttachmentName>([&] { Add(name, "x"); }),
              "An attachment needs a file name that is not empty, \".\" or \"..\" and holds no "
              "control characters");
  }
  EXPECT_EQ(list_.GetTotalAttachmentCount(), 0);
  // Dots and non-ASCII letters inside a name are fine.
  for (const char* name : {"...", ".profile", "a..b", "r\xc3\xa9sum\xc3\xa9.doc"}) Add(name, "x");
  EXPECT_EQ(list_.GetAttachmentCount(), 4);
}

TEST_F(AttachmentListTest, AStoredFileReplacedByEqualOrEmptyContentIsSaved) {
  for (const char* stored : {"1", "2"}) {
    TAttachmentFileData& entry = list_.getAttachment(list_.AppendAttachmentList());
    entry.SetRetrievalString(stored);
    entry.SetFileName(std::string("s") + stored);
  }
  Add("s1", "");  // never fetched: its content cannot tell the change
  Add("S2", "");  // only the name's case differs
  std::string carried;
  for (const TAttachmentFileData* entry : list_.ChangedEntries())
    carried += entry->FileName() + " ";
  EXPECT_EQ(carried, "s1 S2 ");
}

TEST(AttachmentLists, ANewRecordsListIsEmptyWithoutAnID) {
  testing::MemoryDriver db;
  std::unique_ptr<TAttachmentList> list = db.NewAttachmentList("RES");
  EXPECT_EQ(list->ID(), -1);
  EXPECT_EQ(list->Tbl(), "RES");
  EXPECT_EQ(list->GetTotalAttachmentCount(), 0);
  list->SetID(12);
  EXPECT_EQ(list->ID(), 12);
}

}  // namespace
}  // namespace kov::database
