// The engine on a small test program whose differences from TELVARIN are those of KESTOVA:
// a key text of two fields, Update and Delete always on the first index, the cursor left where
// it is, List to the screen, a flush after a rebuild, no prompt field.
#include "forms/program.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/forms/session_fixture.h"
#include "tests/forms/test_form_table.h"
#include "tools/keycheck/check.h"

namespace {

using console::Ext;
using console::F;
using forms_test::Session;

constexpr console::KeyCode kHome = Ext(console::kScanHome), kTab = console::kTab;

struct TestProgram : Session {
  TestProgram() : Session(forms_test::kTestProgram) {}
  // Types field 3, field 4 and field 6 from Home; the cursor ends on field 7.
  void TypeRecord(std::string_view three, std::string_view four, std::string_view six) {
    Key(kHome);
    std::string a(three), b(four), c(six);
    a.resize(9, ' ');
    b.resize(2, ' ');
    c.resize(4, ' ');
    Type(a + b + c);
  }
  void Command(console::KeyCode key) {
    Key(key);
    ASSERT_TRUE(Pass());
  }
  std::vector<keycheck::IndexEntry> Entries(const char* name, int key_length) {
    keycheck::IndexSummary summary;
    keycheck::CheckIndexFile(name, key_length, &summary);
    return summary.entries;
  }
};

TEST(TimeAndDateText, AsTheFieldsShowThem) {
  struct Case {
    console::DateTime now;
    const char* date;
    const char* time;
  } cases[] = {
      {{1994, 3, 25, 9, 5, 7, 30}, "1994/ 3/25", " 9: 5: 7:30"},
      {{1994, 12, 25, 14, 30, 0, 5}, "1994/12/25", "14:30: 0: 5"},
      {{1994, 12, 7, 0, 0, 0, 0}, "1994/12/7 ", " 0: 0: 0: 0"},
      {{2031, 3, 7, 23, 59, 59, 99}, "2031/ 3/7 ", "23:59:59:99"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::DateText(c.now), c.date);
    EXPECT_EQ(forms::TimeText(c.now), c.time);
  }
}

TEST(ProgramFrame, MessageColumnAndNoPrompt) {
  TestProgram s;
  ASSERT_TRUE(s.Start());
  s.Key(console::kEnter);
  ASSERT_TRUE(s.Pass());
  EXPECT_EQ(s.Row(25).substr(0, 16), "Record Not Found");  // from column 1
  EXPECT_EQ(console::ColorAt(s.con, 1, 25), 4);
  EXPECT_EQ(s.ScreenField(7), "     ");
}

TEST(ProgramFrame, KestovaStyleCommands) {
  TestProgram s;
  ASSERT_TRUE(s.Start());
  s.TypeRecord("aaa", "01", "x");
  s.Command(F(6));
  EXPECT_EQ(s.Message(), forms::kRecordAdded);
  EXPECT_EQ(s.form().CurField, 7);  // the cursor stays where the input ended

  // Add with the cursor on the second key field looks at that index alone.
  s.TypeRecord("bbb", "02", "x");
  s.Keys({kHome, kTab, kTab});  // field 6
  s.Command(F(6));
  EXPECT_EQ(s.form().CurField, 6);
  EXPECT_EQ(s.Message(), forms::kDuplicateRecord);
  s.TypeRecord("bbb", "02", "x");
  s.Command(F(6));
  EXPECT_EQ(s.Message(), forms::kRecordAdded);
  ASSERT_EQ(s.Entries("TEST.I1", 13).size(), 2u);
  EXPECT_EQ(s.Entries("TEST.I1", 13)[1].key, "bbb      x   ");

  // Update and Delete look up the first index's key text even with the cursor on field 6:
  // "ccc"+"x" is not there although "x" is.
  s.TypeRecord("ccc", "03", "x");
  s.Keys({kHome, kTab, kTab});
  s.Command(F(7));
  EXPECT_EQ(s.Message(), forms::kUpdateNotFound);
  s.Keys({kHome, kTab, kTab});
  s.Command(F(8));
  EXPECT_EQ(s.Message(), forms::kDeleteNotFound);
  s.TypeRecord("bbb", "04", "x");
  s.Keys({kHome, kTab, kTab});
  s.Command(F(7));
  EXPECT_EQ(s.Message(), forms::kRecordUpdated);
  EXPECT_EQ(s.form().CurField, 6);
  // Get with the cursor on field 6 uses the second index: the first "x", record 1.
  s.Command(console::kEnter);
  EXPECT_EQ(s.RecordField(3), "aaa      ");
}

TEST(ProgramFrame, ListToTheScreen) {
  TestProgram s;
  ASSERT_TRUE(s.Start());
  s.TypeRecord("aaa", "01", "pass");
  s.Command(F(5));
  EXPECT_FALSE(std::filesystem::exists("LPT1"));
  // The 25 rows went out at the cursor and scrolled the screen: image row k now stands on
  // screen row k - 1.
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(s.Row(row - 1), forms::ImageRow(s.form().ScreenImage, row)) << row;
  }
  EXPECT_EQ(s.Message(), "");
}

TEST(ProgramFrame, RebuildFlushesWhenTheProgramSaysSo) {
  TestProgram s;
  ASSERT_TRUE(s.Start());
  s.TypeRecord("aaa", "01", "x");
  s.Command(F(6));
  s.TypeRecord("bbb", "01", "y");
  s.Command(F(6));
  s.TypeRecord("aaa", "01", "x");
  s.Command(F(8));
  ASSERT_EQ(s.Message(), forms::kRecordDeleted);
  forms::RebuildIndex(*s.program, 6);
  const std::vector<keycheck::IndexEntry> entries = s.Entries("TEST.I2", 4);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (keycheck::IndexEntry{"y   ", 2}));
  EXPECT_TRUE(keycheck::CheckRecordFile("TEST.DAT", 57, nullptr).empty());
}

TEST(ProgramFrame, RunProgramEndsOnEscAndReturnsZero) {
  TestProgram s;
  s.TypeRecord("aaa", "01", "x");
  s.Key(F(6));
  s.Key(console::kEsc);
  s.Key(F(6));  // never read
  EXPECT_EQ(s.Run(), 0);
  EXPECT_EQ(s.con.memory.keys.size(), 1u);
  EXPECT_EQ(forms_test::FileBytes("TEST.DAT").size(), 2u * 57u);
}

// A file that is there but fails to open (a passing read error, its permissions) is reported
// and kept as it is: creating it afresh would empty it.
TEST(ProgramFrame, AFileThatFailsToOpenIsNeverCreatedAfresh) {
  struct Case {
    uint64_t failing_open;  // after the log's: 2 the record file, 3 the first index, 4 the second
    std::string_view message;
    const char* file;
  } cases[] = {
      {2, forms::kDatabaseFailed, "TEST.DAT"},
      {3, forms::kIndexFailed, "TEST.I1"},
      {4, forms::kIndexFailed, "TEST.I2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TestProgram s;
    ASSERT_TRUE(s.Start());
    s.TypeRecord("aaa", "01", "x");
    s.Command(F(6));
    ASSERT_EQ(s.Message(), forms::kRecordAdded);
    ASSERT_EQ(s.Finish(), 0);
    const std::vector<uint8_t> before = forms_test::FileBytes(c.file);
    s.Restart();
    s.program->kit.seam.fault = {
        .call = keyed::SeamCall::kOpen, .nth = c.failing_open, .error = EIO};
    ASSERT_TRUE(s.Start());
    EXPECT_EQ(s.Message().substr(0, c.message.size()), c.message);  // the frame follows it
    EXPECT_EQ(forms_test::FileBytes(c.file), before);
  }
}

}  // namespace
