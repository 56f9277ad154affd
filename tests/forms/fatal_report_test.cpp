// How the programs show a fatal error of the keyed-file layer: the tone before the report file,
// the console's clock in it, then the box, the wait for a key and the end of the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "forms/fatal_report.h"
#include "keyed/keyed.h"
#include "tests/forms/session_fixture.h"

namespace {

using Outcome = keyed::ErrorFileOutcome;

class FatalReportTest : public testing::Test {
 protected:
  // 100 ms before a second turns: the tone's 200 ms carry the report's time into the next.
  FatalReportTest() { console::MemoryStart(con, {1994, 3, 7, 9, 5, 1, 90}); }

  // The box rows 18-23, columns 5-75, as they must read.
  static std::vector<std::string> ExpectedBox(int error, const std::string& note) {
    const std::string bar(69, '\xCD');
    std::vector<std::string> rows(6, "\xBA" + std::string(69, ' ') + "\xBA");
    rows[0] = "\xC9" + bar + "\xBB";
    rows[0].replace(31 - 5, 18, " Keyed File Error ");
    rows[5] = "\xC8" + bar + "\xBC";
    const std::string line =
        std::to_string(error) + ": Run keycheck on the file for debugging info.";
    rows[2].replace(8 - 5, line.size(), line);
    const int column = 6 + 33 - static_cast<int>(note.size()) / 2;
    rows[4].replace(column - 5, note.size(), note);
    return rows;
  }
  std::vector<std::string> Box() const {
    std::vector<std::string> rows;
    for (int row = 18; row <= 23; ++row) rows.push_back(console::RowText(con, row).substr(4, 71));
    return rows;
  }

  forms_test::TempFolder folder;
  console::Console con;
};

TEST_F(FatalReportTest, ToneThenFileAtTheConsolesTimeThenTheBoxAndAKeyEndTheProgram) {
  keyed::Kit kit;
  keyed::KitInit(kit, forms::FatalReportOn(con));
  console::WriteAt(con, 1, 24, std::string(80, 'x'));
  console::AddKey(con, console::F(3), 5000);
  keyed::FatalError(kit, 100, "A.DAT", 4);

  EXPECT_EQ(con.memory.bells, 1);
  EXPECT_EQ(con.memory.delayed_ms, 200u);  // the tone
  EXPECT_EQ(con.memory.now_ms, 5000u);     // then the wait for the key
  const std::vector<uint8_t> file = forms_test::FileBytes("KEYFILE.ERR");
  EXPECT_EQ(std::string(file.begin(), file.end()),
            "Keyed File Fatal Error generated at  9:5:2 3/7/1994\r\n\r\n"
            "Error 100: Run keycheck on the file for debugging info.\r\n\r\n"
            "File: A.DAT\r\nRecord: 4\r\n");
  EXPECT_EQ(Box(), ExpectedBox(100, "See KEYFILE.ERR for more information"));
  for (int row = 18; row <= 23; ++row) {
    for (int column = 5; column <= 75; ++column) {
      EXPECT_EQ(console::ColorAt(con, column, row), 15) << column << "," << row;
      EXPECT_EQ(con.screen.cells[row - 1][column - 1].bg, 0);
    }
  }
  EXPECT_EQ(con.memory.keys.size(), 0u);
  EXPECT_EQ(con.pending_second_code, -1);  // both codes of the extended key were taken
  EXPECT_EQ(console::RowText(con, 24), std::string(80, ' '));
  EXPECT_EQ(console::WhereX(con), 1);
  EXPECT_EQ(console::WhereY(con), 24);
  EXPECT_EQ(con.screen.fg, 7);  // the intensity bit cleared
  EXPECT_TRUE(con.ended);
  EXPECT_EQ(con.exit_code, 0);
  keyed::KitRelease(kit);
}

// The box says the error's number, whatever its width, and what became of the report file.
TEST_F(FatalReportTest, BoxNamesTheErrorAndWhatBecameOfTheFile) {
  struct Case {
    int error;
    const char* file;
    Outcome outcome;
    const char* note;
  };
  const Case cases[] = {
      {100, "A.DAT", Outcome::kWritten, "See KEYFILE.ERR for more information"},
      {keyed::kErrorNoMemory, "", Outcome::kWritten, "See KEYFILE.ERR for more information"},
      {28, "B.I3", Outcome::kNotCreated, "Could not create error file KEYFILE.ERR"},
      {1001, "C.DAT", Outcome::kNotWhole, "Could not write error file KEYFILE.ERR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    con = console::Console{};
    console::MemoryStart(con, {});
    forms::FatalReportOn(con).show({c.error, c.file, 1, c.outcome});
    EXPECT_EQ(Box(), ExpectedBox(c.error, c.note));
    EXPECT_TRUE(con.ended);
  }
}

// A key that was waiting before the box was drawn (the one that stopped a zoom, say) does not
// answer it: the box stays until a key pressed afterwards.
TEST_F(FatalReportTest, KeysWaitingBeforeTheBoxDoNotAnswerIt) {
  console::AddKey(con, 'x');
  console::AddKey(con, console::F(1));
  console::AddKey(con, console::kEnter, 5000);
  console::WaitKey(con, 0);  // the first keys have arrived
  ASSERT_EQ(console::ReadKey(con), 'x');
  ASSERT_EQ(console::ReadKey(con), 0);  // F1's first code: its second one is still waiting
  forms::FatalReportOn(con).show({100, "A.DAT", 4, Outcome::kWritten});
  EXPECT_EQ(con.memory.now_ms, 5000u);
  EXPECT_EQ(con.memory.keys.size(), 0u);
  EXPECT_EQ(con.pending_second_code, -1);
  EXPECT_EQ(Box(), ExpectedBox(100, "See KEYFILE.ERR for more information"));
  EXPECT_TRUE(con.ended);
}

}  // namespace
