// Whole TELVARIN sessions on the in-memory console: the record commands, the frame, the files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "forms/fatal_report.h"
#include "forms/program.h"
#include "phrase/phrase_form.h"
#include "phrase/phrase_program.h"
#include "tests/forms/session_fixture.h"
#include "tools/keycheck/check.h"

namespace {

using console::Ext;
using console::F;
using forms_test::Session;

constexpr console::KeyCode kEnter = console::kEnter, kTab = console::kTab,
                           kHome = Ext(console::kScanHome);

std::string Pad(std::string_view text, size_t width) {
  std::string padded(text.substr(0, width));
  padded.resize(width, ' ');
  return padded;
}

const std::string kPrompt = std::string(phrase::kPromptText);

struct Telvarin : Session {
  Telvarin() : Session(phrase::kTelvarin) {}

  // Types a whole phrase onto the form from field 3 (Home first): every field it covers is
  // typed at full width, so nothing of the record shown before stays.
  void TypePhrase(std::string_view number, std::string_view text, std::string_view next = "") {
    Key(kHome);
    Type(Pad(number, 9));  // field 3, then on to 4
    Type("01");            // speed
    Type(Pad("", 9));      // Thru
    Type(Pad(next, 9));    // Next
    Type(Pad(text, 40));   // phrase
    Type(Pad("STD", 9));   // character set; the cursor is now on display line 1
  }
  // Moves the cursor onto the phrase field (7) from anywhere.
  void ToPhraseField() { Keys({kHome, kTab, kTab, kTab, kTab}); }
  // One pass ended by `key` after what is scripted; then the three files must be sound.
  void Command(console::KeyCode key) {
    Key(key);
    ASSERT_TRUE(Pass());
    ExpectSoundFiles();
  }
  void Add(std::string_view number, std::string_view text, std::string_view next = "") {
    TypePhrase(number, text, next);
    Command(F(6));
    ASSERT_EQ(Message(), forms::kRecordAdded) << number;
  }
  void ExpectSoundFiles() {
    const std::vector<std::string> problems =
        keycheck::CheckProgramFiles(".", keycheck::Program::kTelvarin);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
  std::string Number() { return RecordField(phrase::kPhraseNumberField); }
  std::string Phrase() { return RecordField(phrase::kPhraseField); }
  std::vector<keycheck::IndexEntry> Entries(const char* name, int key_length) {
    keycheck::IndexSummary summary;
    keycheck::CheckIndexFile(name, key_length, &summary);
    return summary.entries;
  }
};

TEST(TelvarinSession, FirstRunCreatesTheFilesAndShowsNoMessage) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  for (const char* name : {"TELVARIN.DAT", "TELVARIN.I3", "TELVARIN.I7"}) {
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  }
  const std::string bottom = s.Row(25);  // the frame's bottom edge, no message on it
  EXPECT_EQ(static_cast<uint8_t>(bottom[0]), 200);
  EXPECT_EQ(bottom.substr(1, 77), std::string(77, '\xcd'));
  EXPECT_EQ(s.form().MessageLine, std::string(79, ' '));
  EXPECT_EQ(s.RecordField(phrase::kPromptField).substr(0, 40), kPrompt);

  ASSERT_TRUE(s.Pass({F(9)}));
  EXPECT_EQ(s.ScreenField(phrase::kPhraseNumberField), Pad("", 9));
  EXPECT_EQ(s.ScreenField(phrase::kPromptField), Pad(kPrompt, 77));
  EXPECT_EQ(s.Message(), "");
  s.ExpectSoundFiles();

  // Esc: the files flushed and closed, the screen cleared in white on black, exit code 0.
  EXPECT_EQ(s.Finish(), 0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.Row(row), std::string(80, ' ')) << row;
  EXPECT_EQ(s.con.screen.fg, 15);
  EXPECT_EQ(console::ColorAt(s.con, 1, 1), 15);
  EXPECT_EQ(forms_test::FileBytes("TELVARIN.DAT").size(), 900u);
  s.ExpectSoundFiles();
}

TEST(TelvarinSession, DateAndTimeFromTheClock) {
  struct Case {
    console::DateTime clock;
    const char* date;
    const char* time;
  } cases[] = {
      {{1994, 3, 25, 9, 5, 7, 30}, "1994/ 3/25", " 9: 5: 7:30"},
      {{1994, 12, 25, 14, 30, 0, 5}, "1994/12/25", "14:30: 0: 5"},
      {{1994, 12, 7, 0, 0, 0, 0}, "1994/12/7 ", " 0: 0: 0: 0"},
      {{1994, 3, 7, 23, 59, 59, 99}, "1994/ 3/7 ", "23:59:59:99"},
  };
  for (const Case& c : cases) {
    Session s(phrase::kTelvarin, c.clock);
    ASSERT_TRUE(s.Start());
    s.Pass({F(9)});
    EXPECT_EQ(s.ScreenField(phrase::kDateField), c.date);
    EXPECT_EQ(s.ScreenField(phrase::kTimeField), c.time);
    EXPECT_EQ(console::ColorAt(s.con, 2, 1), 14);  // yellow, over the frame's top edge
  }
}

TEST(TelvarinSession, TheDateOfTheCurrentPassReplacesTheStoredOne) {
  Telvarin s;
  s.Restart({1994, 12, 25, 10, 0, 0, 0});
  ASSERT_TRUE(s.Start());
  s.Add("1", "Christmas");
  s.Restart({1994, 12, 7, 11, 0, 0, 0});
  ASSERT_TRUE(s.Start());
  s.Keys({kHome});
  s.Type("1");
  s.Command(kEnter);
  EXPECT_EQ(s.Message(), forms::kRecordFound);
  EXPECT_EQ(s.RecordField(phrase::kDateField), "1994/12/25");  // as stored
  s.Pass({F(9)});
  EXPECT_EQ(s.ScreenField(phrase::kDateField), "1994/12/7 ");
  EXPECT_EQ(s.ScreenField(phrase::kTimeField), "11: 0: 0: 0");
}

TEST(TelvarinSession, StoredRecordLayout) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  s.Add("7", "HELLO");
  const std::vector<uint8_t> file = forms_test::FileBytes("TELVARIN.DAT");
  ASSERT_EQ(file.size(), 1800u);
  const uint8_t* record = file.data() + 900;
  const int lengths[] = {10, 11, 9, 2, 9, 9, 40, 9, 78, 78, 78, 78, 78, 78, 78, 78, 78, 33};
  for (int f = 1; f <= phrase::kFieldCount; ++f) {
    EXPECT_EQ(record[forms::FieldOffset(phrase::kPhraseForm, f)], lengths[f - 1]) << f;
  }
  EXPECT_EQ(std::string(record, record + 4), "    ");  // the prefix of the painted form
  EXPECT_EQ(std::string(record + 5, record + 15), "1994/ 3/25");
  EXPECT_EQ(std::string(record + 16, record + 27), " 9: 5: 7:30");
  EXPECT_EQ(std::string(record + 28, record + 37), "7        ");
  EXPECT_EQ(std::string(record + 38, record + 40), "01");
  EXPECT_EQ(std::string(record + 61, record + 101), Pad("HELLO", 40));
  EXPECT_EQ(std::string(record + 102, record + 111), "STD      ");
  // The prompt line: 33 blanks over the prompt the form showed; the rest as taken.
  EXPECT_EQ(std::string(record + 823, record + 900), Pad(std::string(33, ' ') + "to Exit", 77));
  // After the command the form's record has the prompt back.
  EXPECT_EQ(s.form().CurrentRecord[822], 40);
  EXPECT_EQ(s.Phrase(), Pad("HELLO", 40));
}

TEST(TelvarinSession, GetByNumberAndByPhrase) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  s.Add("1", "cherry");
  s.Add("2", "apple");
  s.Add("12", "apple");  // phrase texts may repeat
  s.Restart();
  ASSERT_TRUE(s.Start());

  s.Keys({kHome});
  s.Type("2");
  s.Command(kEnter);
  EXPECT_EQ(s.Message(), forms::kRecordFound);
  EXPECT_EQ(s.Phrase(), Pad("apple", 40));

  // "12" at the start of the field and "12" at its end are two different numbers.
  s.Keys({kHome});
  s.Type(Pad("", 7) + "12");
  s.Command(kEnter);
  EXPECT_EQ(s.Message(), forms::kRecordNotFound);
  EXPECT_EQ(s.Phrase(), Pad("apple", 40));  // the record is left as it was

  // On the phrase field the whole 40-character text, blanks included, is the key: the first
  // record with it (the lower record number among equal keys).
  s.Keys({kHome});
  s.Type(Pad("", 9));
  s.ToPhraseField();
  s.Type(Pad("cherry", 40));
  s.ToPhraseField();
  s.Command(kEnter);
  EXPECT_EQ(s.Message(), forms::kRecordFound);
  EXPECT_EQ(s.Number(), Pad("1", 9));
  s.ToPhraseField();
  s.Type(Pad("cherr", 40));
  s.ToPhraseField();
  s.Command(kEnter);
  EXPECT_EQ(s.Message(), forms::kRecordNotFound);
  s.ToPhraseField();
  s.Type(Pad("apple", 40));
  s.ToPhraseField();
  s.Command(kEnter);
  EXPECT_EQ(s.Number(), Pad("2", 9));
}

// Next and Prev run off both ends of both indexes and start again from the other end.
TEST(TelvarinSession, NextAndPrevAcrossBothEndsOfBothIndexes) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  s.Add("1", "cherry");
  s.Add("2", "apple");
  s.Add("3", "banana");
  s.Restart();
  ASSERT_TRUE(s.Start());

  struct Step {
    console::KeyCode key;
    const char* number;  // the record shown afterwards
    std::string_view message;
  };
  auto run = [&](const std::vector<Step>& steps, bool on_phrase, const char* what) {
    for (const Step& step : steps) {
      if (on_phrase) s.ToPhraseField();
      s.Command(step.key);
      EXPECT_EQ(s.Message(), step.message) << what;
      EXPECT_EQ(s.Number(), Pad(step.number, 9)) << what;
    }
  };
  const console::KeyCode kNext = F(2), kPrev = F(3), kPgDn = Ext(console::kScanPgDn),
                         kPgUp = Ext(console::kScanPgUp);
  run({{kNext, "1", forms::kNextFound},
       {kNext, "2", forms::kNextFound},
       {kPgDn, "3", forms::kNextFound},
       {kNext, "3", forms::kEndReached},
       {kNext, "1", forms::kNextFound},
       {kPrev, "1", forms::kBeginningReached},
       {kPrev, "3", forms::kPrevFound},
       {kPgUp, "2", forms::kPrevFound}},
      false, "by number");
  run({{kNext, "2", forms::kNextFound},  // the phrase index has no position yet
       {kNext, "3", forms::kNextFound},
       {kNext, "1", forms::kNextFound},
       {kNext, "1", forms::kEndReached},
       {kPrev, "1", forms::kPrevFound},
       {kPrev, "3", forms::kPrevFound},
       {kPrev, "2", forms::kPrevFound},
       {kPrev, "2", forms::kBeginningReached},
       {kNext, "2", forms::kNextFound}},
      true, "by phrase");
}

TEST(TelvarinSession, NextOnAnEmptyFile) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  s.Command(F(2));
  EXPECT_EQ(s.Message(), forms::kEndReached);
  s.Command(F(3));
  EXPECT_EQ(s.Message(), forms::kBeginningReached);
  EXPECT_EQ(s.Number(), Pad("", 9));
}

TEST(TelvarinSession, NextRightAfterAddDeleteAndUpdate) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  s.Add("1", "one");
  s.Add("2", "two");
  s.Add("3", "three");
  // After Add the positions are cleared: Next gives the first record.
  s.Command(F(2));
  EXPECT_EQ(s.Number(), Pad("1", 9));

  // Update without a key change: the number index stays on the updated record, so Next
  // gives the one after it.
  s.Keys({kHome});
  s.Type("2");
  s.Command(kEnter);
  s.Keys({kHome, kTab});
  s.Type("05");
  s.Command(F(7));
  EXPECT_EQ(s.Message(), forms::kRecordUpdated);
  EXPECT_EQ(s.form().CurField, phrase::kPhraseNumberField);
  s.Command(F(2));
  EXPECT_EQ(s.Number(), Pad("3", 9));

  // Update that re-keys the phrase index clears its position: Next on it gives the first.
  s.Keys({kHome});
  s.Type("3");
  s.Command(kEnter);
  s.ToPhraseField();
  s.Type(Pad("a three", 40));
  s.Command(F(7));
  EXPECT_EQ(s.Message(), forms::kRecordUpdated);
  s.ToPhraseField();
  s.Command(F(2));
  EXPECT_EQ(s.Phrase(), Pad("a three", 40));

  // Delete: the form becomes empty, and Next gives the first record.
  s.Keys({kHome});
  s.Type("1");
  s.Command(kEnter);
  s.Command(F(8));
  EXPECT_EQ(s.Message(), forms::kRecordDeleted);
  EXPECT_EQ(s.Number(), Pad("", 9));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.form().CurrentRecord), 4), "    ");
  s.Pass({F(9)});
  EXPECT_EQ(s.ScreenField(phrase::kPhraseField), Pad("", 40));
  EXPECT_EQ(s.ScreenField(phrase::kDateField), "1994/ 3/25");
  s.Command(F(2));
  EXPECT_EQ(s.Message(), forms::kNextFound);
  EXPECT_EQ(s.Number(), Pad("2", 9));
}

TEST(TelvarinSession, FindAtLeastOnAKeyFieldAndExactElsewhere) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  s.Add("10", "ten");
  s.Add("20", "twenty");

  s.Keys({kHome});
  s.Type(Pad("15", 9));
  s.Keys({kHome});
  s.Command(F(4));
  EXPECT_EQ(s.Message(), forms::kSearchFound);
  EXPECT_EQ(s.Number(), Pad("20", 9));

  s.Keys({kHome});
  s.Type(Pad("3", 9));
  s.Keys({kHome});
  s.Command(F(4));
  EXPECT_EQ(s.Message(), forms::kSearchNotFound);

  // With the cursor on the speed field the number is looked up exactly.
  s.Keys({kHome});
  s.Type(Pad("15", 9));  // the cursor moves on to the speed field
  s.Command(F(4));
  EXPECT_EQ(s.form().CurField, phrase::kSpeedField);
  EXPECT_EQ(s.Message(), forms::kSearchNotFound);
  s.Keys({kHome});
  s.Type(Pad("10", 9));
  s.Command(F(4));
  EXPECT_EQ(s.Message(), forms::kSearchFound);
  EXPECT_EQ(s.Phrase(), Pad("ten", 40));

  // On the phrase field: the first phrase at or after the typed text.
  s.ToPhraseField();
  s.Type(Pad("tw", 40));
  s.ToPhraseField();
  s.Command(F(4));
  EXPECT_EQ(s.Message(), forms::kSearchFound);
  EXPECT_EQ(s.Number(), Pad("20", 9));
}

TEST(TelvarinSession, AddOfAnExistingNumberIsADuplicate) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  s.Add("5", "five");
  // Also with the cursor on the phrase field: Add always looks at the number.
  s.TypePhrase("5", "another five");
  s.ToPhraseField();
  s.Command(F(6));
  EXPECT_EQ(s.Message(), forms::kDuplicateRecord);
  EXPECT_EQ(s.form().CurField, phrase::kPhraseNumberField);
  EXPECT_EQ(forms_test::FileBytes("TELVARIN.DAT").size(), 1800u);
  EXPECT_EQ(s.Entries("TELVARIN.I7", 40).size(), 1u);
  // An empty form is a phrase of its own: number nine blanks.
  s.Restart();
  ASSERT_TRUE(s.Start());
  s.Command(F(6));
  EXPECT_EQ(s.Message(), forms::kRecordAdded);
  ASSERT_EQ(s.Entries("TELVARIN.I3", 9).size(), 2u);
  EXPECT_EQ(s.Entries("TELVARIN.I3", 9)[0].key, Pad("", 9));
}

TEST(TelvarinSession, UpdateWithAndWithoutAChangedKey) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  s.Add("1", "first");
  s.Add("2", "second");
  const std::vector<keycheck::IndexEntry> numbers = s.Entries("TELVARIN.I3", 9);

  // A changed speed: both indexes stay as they were, the record is rewritten.
  s.Keys({kHome});
  s.Type("2");
  s.Command(kEnter);
  s.Keys({kHome, kTab});
  s.Type("09");
  s.Command(F(7));
  EXPECT_EQ(s.Message(), forms::kRecordUpdated);
  EXPECT_EQ(s.Entries("TELVARIN.I3", 9), numbers);
  std::vector<uint8_t> file = forms_test::FileBytes("TELVARIN.DAT");
  EXPECT_EQ(std::string(file.begin() + 1800 + 38, file.begin() + 1800 + 40), "09");
  EXPECT_EQ(file[1800 + 822], 33);

  // A changed phrase: its old key leaves the phrase index and the new one comes in.
  s.ToPhraseField();
  s.Type(Pad("changed", 40));
  s.Command(F(7));
  EXPECT_EQ(s.Message(), forms::kRecordUpdated);
  const std::vector<keycheck::IndexEntry> phrases = s.Entries("TELVARIN.I7", 40);
  ASSERT_EQ(phrases.size(), 2u);
  EXPECT_EQ(phrases[0], (keycheck::IndexEntry{Pad("changed", 40), 2}));
  EXPECT_EQ(phrases[1], (keycheck::IndexEntry{Pad("first", 40), 1}));

  // A number that is not there.
  s.Keys({kHome});
  s.Type("3");
  s.Command(F(7));
  EXPECT_EQ(s.Message(), forms::kUpdateNotFound);
  EXPECT_EQ(forms_test::FileBytes("TELVARIN.DAT").size(), 2700u);
}

TEST(TelvarinSession, DeleteRemovesTheStoredKeys) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  s.Add("1", "first");
  s.Add("2", "second");
  // The phrase on the form is changed before the Delete: the stored one leaves the index.
  s.Keys({kHome});
  s.Type("1");
  s.Command(kEnter);
  s.ToPhraseField();
  s.Type(Pad("not stored", 40));
  s.Command(F(8));
  EXPECT_EQ(s.Message(), forms::kRecordDeleted);
  const std::vector<keycheck::IndexEntry> phrases = s.Entries("TELVARIN.I7", 40);
  ASSERT_EQ(phrases.size(), 1u);
  EXPECT_EQ(phrases[0].key, Pad("second", 40));
  s.Keys({kHome});
  s.Type("1");
  s.Command(F(8));
  EXPECT_EQ(s.Message(), forms::kDeleteNotFound);
  // The freed slot is used by the next Add.
  s.Add("3", "third");
  EXPECT_EQ(forms_test::FileBytes("TELVARIN.DAT").size(), 2700u);
}

TEST(TelvarinSession, KeysWithoutACommandChangeNoFile) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  s.Add("1", "one");
  s.Keys({kHome});
  s.Type("1");
  s.Command(kEnter);
  const char* names[] = {"TELVARIN.DAT", "TELVARIN.I3", "TELVARIN.I7"};
  std::vector<std::vector<uint8_t>> before;
  for (const char* name : names) before.push_back(forms_test::FileBytes(name));
  s.Keys({kHome});
  s.Type("2");
  s.Command(F(9));
  EXPECT_EQ(s.Message(), "");
  s.Keys({kHome});
  s.Type("3");
  s.Command(console::kCtrlD);
  s.Command(F(1));   // no zoom yet: nothing runs
  s.Command(F(10));  // no utility menu yet: nothing runs
  EXPECT_EQ(s.Message(), "");
  s.Keys({kHome});
  s.Type("4");
  s.Key(console::kEsc);
  EXPECT_FALSE(s.Pass());
  EXPECT_EQ(s.Stop(), 0);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(forms_test::FileBytes(names[i]), before[i]) << names[i];
  }
}

TEST(TelvarinSession, ThePromptComesBackAfterEveryCommand) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  s.Add("1", "one");
  const console::KeyCode keys[] = {kEnter, F(2), F(3), F(4), F(5),  F(6),
                                   F(7),   F(8), F(9), F(1), F(10), console::kCtrlD};
  for (console::KeyCode key : keys) {
    s.Keys({kHome});
    s.Type("1");
    s.Command(key);
    EXPECT_EQ(s.RecordField(phrase::kPromptField).substr(0, 40), kPrompt) << key;
    EXPECT_EQ(s.form().CurrentRecord[822], 40) << key;
    s.Pass({F(9)});
    EXPECT_EQ(s.ScreenField(phrase::kPromptField).substr(0, 40), kPrompt) << key;
  }
}

TEST(TelvarinSession, ListPrintsTheScreenImage) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  s.Add("1", "one");
  s.Command(F(5));
  EXPECT_EQ(s.Message(), "");
  std::vector<uint8_t> printed = forms_test::FileBytes("LPT1");
  ASSERT_EQ(printed.size(), 25u * 82u);
  const std::string text(printed.begin(), printed.end());
  for (int row = 0; row < 25; ++row) EXPECT_EQ(text.substr(row * 82 + 80, 2), "\r\n") << row;
  const std::string row3 = text.substr(2 * 82, 80);
  EXPECT_EQ(row3.substr(54, 14), "CHARACTER SET:");  // one column left of the screen's
  EXPECT_EQ(row3.substr(9, 3), "one");
  EXPECT_EQ(text.substr(0, 80).substr(1, 10), "1994/ 3/25");  // no frame in the image
  EXPECT_EQ(text.substr(22 * 82, 80).substr(1, 40), kPrompt);
  EXPECT_EQ(text.substr(24 * 82, 80), std::string(80, ' '));
  s.Command(F(5));  // a second listing is appended
  EXPECT_EQ(forms_test::FileBytes("LPT1").size(), 2u * 25u * 82u);
}

// A listing that cannot be printed says why in red on row 25; F5 never hangs on LPT1.
TEST(TelvarinSession, ListThatCannotBePrintedSaysWhy) {
  const struct {
    const char* name;
    void (*make)();
    std::string message;
  } cases[] = {
      {"a folder", [] { std::filesystem::create_directory("LPT1"); },
       "List Not Printed - LPT1: not a file"},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("lpt1", 0644), 0); }, "List Not Printed - lpt1: not a file"},
      {"a full device", [] { std::filesystem::create_symlink("/dev/full", "LPT1"); },
       "List Not Printed - LPT1: " + std::string(std::strerror(ENOSPC))},
  };
  for (const auto& c : cases) {
    Telvarin s;
    ASSERT_TRUE(s.Start());
    c.make();
    s.Add("1", "one");
    s.Command(F(5));
    EXPECT_EQ(s.Message(), c.message) << c.name;
    EXPECT_EQ(console::ColorAt(s.con, s.program->table->form->message_column, 25), 4) << c.name;
    s.Command(kEnter);  // the next command clears it
    EXPECT_EQ(s.Message(), "Record Found") << c.name;
    EXPECT_EQ(s.Finish(), 0) << c.name;
  }
}

TEST(TelvarinSession, TheProgramsOwnCommandsPlugIn) {
  Telvarin s;
  int f1 = 0, f10 = 0;
  s.program->f1_command = [&](forms::Program& p) {
    ++f1;
    p.form.MessageLine = "zoomed";
  };
  s.program->utility_menu = [&](forms::Program& p) {
    ++f10;
    p.form.CurField = 7;
  };
  ASSERT_TRUE(s.Start());
  s.Command(F(1));
  EXPECT_EQ(s.Message(), "zoomed");
  EXPECT_EQ(console::ColorAt(s.con, 2, 25), 4);
  s.Command(F(10));
  EXPECT_EQ(s.Message(), "");
  EXPECT_EQ(s.form().CurField, 7);
  EXPECT_EQ(f1, 1);
  EXPECT_EQ(f10, 1);
}

TEST(TelvarinSession, RebuildIndexLeavesOutFreedSlots) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  s.Add("1", "one");
  s.Add("2", "two");
  s.Add("3", "three");
  s.Add("4", "four");
  for (const char* number : {"3", "1"}) {
    s.Keys({kHome});
    s.Type(number);
    s.Command(F(8));
  }
  const std::string message = s.form().MessageLine;
  for (int field : {phrase::kPhraseNumberField, phrase::kPhraseField}) {
    forms::RebuildIndex(*s.program, field);
    EXPECT_EQ(s.form().MessageLine, message);  // no message of its own
  }
  EXPECT_EQ(s.Number(), Pad("4", 9));  // the last record read
  forms::FlushFiles(*s.program);       // TELVARIN does not flush after a rebuild itself
  s.ExpectSoundFiles();
  const std::vector<keycheck::IndexEntry> numbers = s.Entries("TELVARIN.I3", 9);
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_EQ(numbers[0], (keycheck::IndexEntry{Pad("2", 9), 2}));
  EXPECT_EQ(numbers[1], (keycheck::IndexEntry{Pad("4", 9), 4}));

  // A field without an index: the message, and the index file is not touched.
  const std::vector<uint8_t> before = forms_test::FileBytes("TELVARIN.I3");
  forms::RebuildIndex(*s.program, phrase::kSpeedField);
  EXPECT_EQ(s.form().MessageLine, forms::kNotOnIndexField);
  forms::FlushFiles(*s.program);
  EXPECT_EQ(forms_test::FileBytes("TELVARIN.I3"), before);
}

TEST(TelvarinSession, RebuildOfAnEmptyFileKeepsTheRecord) {
  Telvarin s;
  ASSERT_TRUE(s.Start());
  forms::SetFieldText(s.form(), phrase::kPhraseNumberField, "kept");
  forms::RebuildIndex(*s.program, phrase::kPhraseNumberField);
  EXPECT_EQ(s.Number(), Pad("kept", 9));
}

TEST(TelvarinSession, RecordFileThatCanBeNeitherOpenedNorCreated) {
  Telvarin s;
  std::filesystem::create_directory("TELVARIN.DAT");
  ASSERT_TRUE(s.Start());
  EXPECT_EQ(s.Row(25).substr(1, 36), forms::kDatabaseFailed);
  EXPECT_EQ(console::ColorAt(s.con, 2, 25), 4);
  // The program keeps running; a look-up in the empty index does not read the record file.
  s.Type("1");
  ASSERT_TRUE(s.Pass({kEnter}));
  EXPECT_EQ(s.Message(), forms::kRecordNotFound);
  // Add writes the record file: the fatal-error report ends the program.
  s.Key(F(6));
  EXPECT_FALSE(s.Pass());
  EXPECT_TRUE(s.con.ended);
  EXPECT_TRUE(std::filesystem::exists("KEYFILE.ERR"));
  bool box = false;
  for (int row = 18; row <= 23; ++row)
    box |= s.Row(row).find("Keyed File Error") != std::string::npos;
  EXPECT_TRUE(box);
  EXPECT_EQ(s.Stop(), forms::kExitFatal);
  EXPECT_EQ(s.con.farewell.substr(s.con.farewell.find(" on ")),
            " on TELVARIN.DAT; see KEYFILE.ERR");
}

TEST(TelvarinSession, IndexThatCanBeNeitherOpenedNorCreatedIsReported) {
  // Something that is there under the index's name is not truncated to make a new index, and
  // the program does not run on without it (Get would miss records, Add leave them out of
  // it): the start ends through the fatal report with the open's error, naming the index.
  Telvarin s;
  std::filesystem::create_directory("TELVARIN.I7");
  EXPECT_FALSE(s.Start());
  EXPECT_TRUE(s.con.ended);
  EXPECT_EQ(s.program->kit.last_error, EISDIR);
  EXPECT_NE(s.Row(20).find(std::to_string(EISDIR) + ": Run keycheck"), std::string::npos);
  EXPECT_TRUE(forms_test::ErrorReportNames("TELVARIN.I7", 0));
  EXPECT_TRUE(std::filesystem::is_directory("TELVARIN.I7"));
  EXPECT_EQ(s.Stop(), forms::kExitFatal);
  EXPECT_EQ(s.con.farewell, "error " + std::to_string(EISDIR) + " (" + std::strerror(EISDIR) +
                                ") on TELVARIN.I7; see KEYFILE.ERR");
}

TEST(TelvarinSession, ASecondStartFindsThePhrases) {
  Telvarin s;
  s.TypePhrase("1", "kept");
  s.Key(F(6));
  s.TypePhrase("2", "also kept");
  s.Key(F(6));
  EXPECT_EQ(s.Run(), 0);
  s.Restart();
  ASSERT_TRUE(s.Start());
  s.Command(F(2));
  s.Command(F(2));
  EXPECT_EQ(s.Phrase(), Pad("also kept", 40));
}

}  // namespace
