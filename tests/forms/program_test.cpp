// The engine on a small test program whose differences from TELVARIN are those of KESTOVA:
// a key text of two fields, Update and Delete always on the first index, the cursor left where
// it is, List to the screen, a flush after a rebuild, no prompt field.
#include "forms/program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "forms/fatal_report.h"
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

// A file that is there but fails to open (a passing read error, its permissions) is kept as
// it is: creating it afresh would empty it. The record file's failure is the frame's message;
// an index's ends the program through the fatal report with the open's error number, since
// going on without it would find nothing and add records outside it.
TEST(ProgramFrame, AFileThatFailsToOpenIsNeverCreatedAfresh) {
  struct Case {
    // The open that fails, after the log's two (one for its commits): 3 the record file, 4
    // the first index, 5 the second.
    uint64_t failing_open;
    const char* file;
  } cases[] = {{3, "TEST.DAT"}, {4, "TEST.I1"}, {5, "TEST.I2"}};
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
    if (c.failing_open == 3) {
      ASSERT_TRUE(s.Start());
      // the frame follows the message
      EXPECT_EQ(s.Message().substr(0, forms::kDatabaseFailed.size()), forms::kDatabaseFailed);
    } else {
      EXPECT_FALSE(s.Start());
      EXPECT_TRUE(s.con.ended);
      EXPECT_EQ(s.con.exit_code, forms::kExitFatal);
      EXPECT_EQ(s.con.farewell,
                "error 5 (Input/output error) on " + std::string(c.file) + "; see KEYFILE.ERR");
      EXPECT_EQ(s.program->kit.last_error, EIO);
      EXPECT_TRUE(forms_test::ErrorReportNames(c.file, 0));
    }
    EXPECT_EQ(forms_test::FileBytes(c.file), before);
  }
}

// An index whose name is taken by a folder cannot be opened, and is not made afresh: the
// program ends through the report with the system's number for it and names the index.
TEST(ProgramFrame, AnIndexNameTakenByAFolderEndsTheProgram) {
  TestProgram s;
  ASSERT_TRUE(std::filesystem::create_directory("TEST.I2"));
  EXPECT_FALSE(s.Start());
  EXPECT_TRUE(s.con.ended);
  EXPECT_EQ(s.program->kit.last_error, EISDIR);
  EXPECT_TRUE(forms_test::ErrorReportNames("TEST.I2", 0));
  EXPECT_TRUE(std::filesystem::is_directory("TEST.I2"));
  EXPECT_EQ(s.Stop(), forms::kExitFatal);
}

// One program per folder: while one runs, a second one in the same folder (here in the same
// process, where flock's locks, held per open file, conflict just as between processes) ends
// at start-up with status 2 and the reason, before it opens, draws or writes anything. Once
// the first one has ended, the folder is free again. A reader that takes no lock is served.
TEST(ProgramFrame, ASecondProgramInTheFolderIsRefusedUntilTheFirstEnds) {
  TestProgram first;
  ASSERT_TRUE(first.Start());
  first.TypeRecord("aaa", "01", "x");
  first.Command(F(6));
  ASSERT_EQ(first.Message(), forms::kRecordAdded);
  const std::vector<uint8_t> data = forms_test::FileBytes("TEST.DAT");
  const std::vector<uint8_t> index = forms_test::FileBytes("TEST.I1");

  console::Console con;
  console::MemoryStart(con, forms_test::kSessionStart);
  console::AddKeys(con, "bbb");
  console::AddKey(con, F(6));
  forms::Program second;
  forms::ProgramInit(second, forms_test::kTestProgram, con);
  uint64_t opens = 0;
  second.kit.seam.observer = [&](const keyed::SeamEvent& e) {
    opens += e.call == keyed::SeamCall::kOpen || e.call == keyed::SeamCall::kCreate;
  };
  EXPECT_EQ(forms::RunProgram(second), forms::kExitInUse);
  EXPECT_EQ(second.refusal, "TEST.DAT is in use by another program");
  EXPECT_EQ(opens, 0u);
  EXPECT_FALSE(con.ended);
  EXPECT_EQ(con.memory.keys.size(), 4u);  // no key read
  for (int row = 1; row <= console::kRows; ++row)
    EXPECT_EQ(console::RowText(con, row), std::string(80, ' ')) << row;
  EXPECT_EQ(forms_test::FileBytes("TEST.DAT"), data);
  EXPECT_EQ(forms_test::FileBytes("TEST.I1"), index);
  EXPECT_FALSE(forms_test::FileBytes("KEYFILE.ERR").size());

  // A read-only user takes no lock and is not refused.
  keyed::Kit reader;
  keyed::KitInit(reader, forms::FatalReportOn(con));
  keyed::DataFile records;
  keyed::DataOpen(reader, records, "TEST.DAT", 57, keyed::OpenMode::kReadOnly);
  EXPECT_TRUE(reader.StatusOk);
  EXPECT_EQ(keyed::DataLength(reader, records), 2);
  keyed::DataClose(reader, records);
  keyed::KitRelease(reader);

  ASSERT_EQ(first.Finish(), 0);
  forms::Program third;
  console::Console con3;
  console::MemoryStart(con3, forms_test::kSessionStart);
  forms::ProgramInit(third, forms_test::kTestProgram, con3);
  EXPECT_EQ(forms::RunProgram(third), 0);
  EXPECT_TRUE(third.refusal.empty());
}

// Two programs started together in an empty folder: whichever takes the lock first goes on,
// and the other is refused as "in use" even when it starts at the first moment the first one
// touches the folder after its lock (its log's open), before any record file is there. The
// second creates, opens and shows nothing, and never the fatal box.
TEST(ProgramFrame, OfTwoProgramsStartedTogetherTheSecondIsAlwaysInUse) {
  TestProgram first;
  bool second_ran = false;
  int second_status = -1;
  std::string second_refusal;
  bool second_ended = true;
  first.program->kit.seam.observer = [&](const keyed::SeamEvent&) {
    if (second_ran) return;
    second_ran = true;
    EXPECT_FALSE(std::filesystem::exists("TEST.DAT"));
    console::Console con;
    console::MemoryStart(con, forms_test::kSessionStart);
    forms::Program second;
    forms::ProgramInit(second, forms_test::kTestProgram, con);
    second_status = forms::RunProgram(second);
    second_refusal = second.refusal;
    second_ended = con.ended;
  };
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second_ran);
  EXPECT_EQ(second_status, forms::kExitInUse);
  EXPECT_EQ(second_refusal, "TEST.DAT is in use by another program");
  EXPECT_FALSE(second_ended);
  EXPECT_FALSE(std::filesystem::exists("KEYFILE.ERR"));
  EXPECT_EQ(first.Finish(), 0);
}

// The log's name taken by something that is not a regular file ends the start through the
// fatal report (1007, naming the log) before anything is created or opened: a link is not
// followed (its target keeps its bytes, a dangling one's target is not made), a folder, a FIFO
// stay as they are, and no record file or index appears.
TEST(ProgramFrame, ALogNameThatIsNotAFileEndsTheStartTouchingNothing) {
  struct Case {
    const char* what;
    void (*make)();
    const char* outside;  // a file the log's name leads to, which must stay as it was
    const char* outside_bytes;
  } cases[] = {
      {"a link to a file",
       [] {
         std::ofstream("victim.txt") << "keep me";
         std::filesystem::create_symlink("victim.txt", "TEST.LOG");
       },
       "victim.txt", "keep me"},
      {"a dangling link", [] { std::filesystem::create_symlink("made.txt", "TEST.LOG"); },
       "made.txt", nullptr},
      {"a folder", [] { std::filesystem::create_directory("TEST.LOG"); }, nullptr, nullptr},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo("TEST.LOG", 0600), 0); }, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestProgram s;
    c.make();
    EXPECT_FALSE(s.Start());
    EXPECT_TRUE(s.con.ended);
    EXPECT_EQ(s.program->kit.last_error, keyed::kErrorNotALog);
    EXPECT_TRUE(forms_test::ErrorReportNames("TEST.LOG", 0));
    for (const char* name : {"TEST.DAT", "TEST.I1", "TEST.I2"})
      EXPECT_FALSE(std::filesystem::exists(name)) << name;
    if (c.outside != nullptr && c.outside_bytes != nullptr) {
      const std::vector<uint8_t> bytes = forms_test::FileBytes(c.outside);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.outside_bytes);
    } else if (c.outside != nullptr) {
      EXPECT_FALSE(std::filesystem::exists(c.outside));
    }
    EXPECT_TRUE(std::filesystem::is_symlink("TEST.LOG") ||
                std::filesystem::is_directory("TEST.LOG") || std::filesystem::is_fifo("TEST.LOG"));
    s.Stop();
  }
}

// The lock is the program's from start to end: the utility menu's load closes and reopens the
// record file without letting it go.
TEST(ProgramFrame, TheFolderStaysLockedWhileTheRecordFileIsReopened) {
  TestProgram first;
  ASSERT_TRUE(first.Start());
  forms::CloseIndexes(*first.program);
  forms::CloseDataFile(*first.program);
  forms::OpenDataFile(*first.program);
  forms::OpenIndexes(*first.program);

  console::Console con;
  console::MemoryStart(con, forms_test::kSessionStart);
  forms::Program second;
  forms::ProgramInit(second, forms_test::kTestProgram, con);
  EXPECT_EQ(forms::RunProgram(second), forms::kExitInUse);
  EXPECT_EQ(first.Finish(), 0);
}

}  // namespace
