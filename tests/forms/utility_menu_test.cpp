// The utility menu of F10 in whole sessions of both programs: rebuild, load and dump, the load
// file's format, and what each program does when its load file fails.
#include "forms/utility_menu.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "forms/program.h"
#include "glyph/glyph_form.h"
#include "glyph/kestova.h"
#include "phrase/phrase_form.h"
#include "phrase/phrase_program.h"
#include "records/glyph_record.h"
#include "tests/forms/session_fixture.h"
#include "tools/keycheck/check.h"

namespace {

using console::F;
using forms_test::FileBytes;
using forms_test::Session;

constexpr console::KeyCode kHome = console::Ext(console::kScanHome);

std::string Pad(std::string_view text, size_t width) {
  std::string padded(text);
  padded.resize(width, ' ');
  return padded;
}

// One of the two programs, as far as the menu is concerned.
struct Subject {
  const char* name;
  const forms::ProgramTable* table;
  forms::LoadFileErrors errors;
  keycheck::Program which;
  int record_size;
  int no_index_field;  // a field of the form that has no index
  // Types the key of the i-th test record (i from 0; keys ascend with i) over the form from
  // Home; the cursor then stands on a field that is no key field.
  void (*type_key)(Session&, int);
};

const Subject kTelvarin = {
    "TELVARIN",
    &phrase::kTelvarin,
    forms::LoadFileErrors::kIgnored,
    keycheck::Program::kTelvarin,
    900,
    phrase::kSpeedField,
    [](Session& s, int i) {
      s.Key(kHome);
      s.Type(Pad(std::to_string(100 + i), 9));  // phrase number; the cursor goes on to the speed
    }};

const Subject kKestova = {
    "KESTOVA",
    &glyph::kKestova,
    forms::LoadFileErrors::kEndProgram,
    keycheck::Program::kKestova,
    183,
    glyph::kFirstGridRowField,
    [](Session& s, int i) {
      s.Key(kHome);
      s.Type(Pad("SET", 9));
      s.Type(std::string(1, static_cast<char>('a' + i)));  // the cursor goes on to the picture
    }};

const Subject* const kBoth[] = {&kTelvarin, &kKestova};

struct MenuRun {
  const Subject& subject;
  Session s;
  explicit MenuRun(const Subject& of) : subject(of), s(*of.table) {
    s.program->utility_menu = forms::UtilityMenuCommand(of.errors);
  }
  std::string DataName() const { return std::string(subject.name) + ".DAT"; }
  std::string LoadName() const { return std::string(subject.name) + ".Lod"; }

  void Add(int i) {
    subject.type_key(s, i);
    s.Pass({F(6)});
    ASSERT_EQ(s.Message(), forms::kRecordAdded);
  }
  // F10, then the option key; the answer of the pass.
  bool Menu(console::KeyCode option) {
    s.Key(F(10));
    s.Key(option);
    return s.Pass();
  }
  // Deletes the first record of the first index until there is none.
  void DeleteAll() {
    while (true) {
      s.Key(kHome);
      s.Pass({F(2)});
      if (s.Message() != forms::kNextFound) break;
      s.Pass({F(8)});
      ASSERT_EQ(s.Message(), forms::kRecordDeleted);
    }
  }
  // The key texts of index `index` met by F2 from its key field, in order.
  std::vector<std::string> Browse(int index) {
    std::vector<std::string> keys;
    const int key_field = subject.table->indexes[index].key_field;
    while (true) {
      s.Key(kHome);
      for (int f = 3; f < key_field; ++f) s.Key(console::kTab);
      s.Pass({F(2)});
      if (s.Message() != forms::kNextFound) break;
      keys.push_back(forms::KeyText(*s.program, s.form().CurrentRecord, index));
    }
    return keys;
  }
  // Slot n of the record file as it is on disk.
  std::vector<uint8_t> Slot(int n) const {
    const std::vector<uint8_t> data = FileBytes(DataName());
    const auto from = data.begin() + n * subject.record_size;
    return std::vector<uint8_t>(from, from + subject.record_size);
  }
  std::vector<std::string> Check() const {
    return keycheck::CheckProgramFiles(s.folder.path().string(), subject.which);
  }
  std::vector<std::vector<uint8_t>> FilesNow() const {
    std::vector<std::vector<uint8_t>> files;
    files.push_back(FileBytes(DataName()));
    for (const forms::IndexTable& index : subject.table->indexes) {
      files.push_back(FileBytes(std::string(index.file_name)));
    }
    return files;
  }
};

// The load file's blocks, R bytes each; a remainder is not a block.
std::vector<std::vector<uint8_t>> Blocks(const std::vector<uint8_t>& file, int size) {
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t at = 0; at + size <= file.size(); at += size) {
    blocks.emplace_back(file.begin() + at, file.begin() + at + size);
  }
  return blocks;
}

TEST(UtilityMenu, DumpWritesEveryLiveRecordAsOneBlockInRecordOrder) {
  for (const Subject* subject : kBoth) {
    SCOPED_TRACE(subject->name);
    MenuRun run(*subject);
    ASSERT_TRUE(run.s.Start());
    for (int i = 0; i < 3; ++i) run.Add(i);
    EXPECT_TRUE(run.Menu(F(3)));
    EXPECT_EQ(run.s.Message(), "");
    EXPECT_EQ(run.s.Row(24).substr(0, 79),
              forms::ImageRow(run.s.form().ScreenImage, 24).substr(0, 79));
    std::vector<uint8_t> dumped = FileBytes(run.LoadName());
    EXPECT_EQ(dumped.size(), 3u * subject->record_size);
    EXPECT_EQ(Blocks(dumped, subject->record_size),
              (std::vector<std::vector<uint8_t>>{run.Slot(1), run.Slot(2), run.Slot(3)}));

    // A freed slot holds no record: a new dump, which replaces the old one, leaves it out.
    run.Add(3);
    run.s.Key(kHome);
    run.s.Keys({F(2), F(2)});  // two passes: Next, Next (the second record)
    run.s.Pass();
    run.s.Pass();
    run.s.Pass({F(8)});
    ASSERT_EQ(run.s.Message(), forms::kRecordDeleted);
    EXPECT_TRUE(run.Menu(F(3)));
    dumped = FileBytes(run.LoadName());
    EXPECT_EQ(Blocks(dumped, subject->record_size),
              (std::vector<std::vector<uint8_t>>{run.Slot(1), run.Slot(3), run.Slot(4)}));
    EXPECT_EQ(dumped.size(), 3u * subject->record_size);
    EXPECT_EQ(run.s.Finish(), 0);
    EXPECT_TRUE(run.Check().empty());
  }
}

TEST(UtilityMenu, DumpDeleteEverythingLoadBringsTheRecordsBackIntoBothIndexes) {
  for (const Subject* subject : kBoth) {
    SCOPED_TRACE(subject->name);
    MenuRun run(*subject);
    ASSERT_TRUE(run.s.Start());
    for (int i = 0; i < 3; ++i) run.Add(i);
    const std::vector<std::string> first_keys = run.Browse(0);
    const std::vector<std::string> second_keys = run.Browse(1);
    ASSERT_EQ(first_keys.size(), 3u);
    const std::vector<uint8_t> records[] = {run.Slot(1), run.Slot(2), run.Slot(3)};

    EXPECT_TRUE(run.Menu(F(3)));
    run.DeleteAll();
    EXPECT_TRUE(run.Browse(0).empty());
    EXPECT_TRUE(run.Menu(F(2)));
    EXPECT_EQ(run.s.Message(), "");

    // The records are back byte for byte, in the freed slots (the last freed first), and
    // both indexes list them again.
    EXPECT_EQ(run.Browse(0), first_keys);
    EXPECT_EQ(run.Browse(1), second_keys);
    EXPECT_EQ(run.Slot(3), records[0]);
    EXPECT_EQ(run.Slot(2), records[1]);
    EXPECT_EQ(run.Slot(1), records[2]);
    subject->type_key(run.s, 1);
    run.s.Pass({console::kEnter});
    EXPECT_EQ(run.s.Message(), forms::kRecordFound);
    EXPECT_EQ(run.s.Finish(), 0);
    EXPECT_TRUE(run.Check().empty());
    // The record file was reopened under its name in other letters: still the one file.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      files += entry.path().extension() == ".dat" || entry.path().extension() == ".DAT";
    }
    EXPECT_EQ(files, 1);
  }
}

TEST(UtilityMenu, LoadIgnoresARemainderShorterThanABlock) {
  MenuRun run(kKestova);
  ASSERT_TRUE(run.s.Start());
  std::vector<uint8_t> file;
  for (char c : {'x', 'y'}) {
    std::vector<uint8_t> record(glyph::kRecordSize, ' ');
    record[glyph::kCharacterSetOffset] = 'L';
    record[glyph::kCharacterOffset] = static_cast<uint8_t>(c);
    file.insert(file.end(), record.begin(), record.end());
  }
  file.insert(file.end(), 10, 'z');
  std::ofstream("KESTOVA.Lod", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), file.size());

  EXPECT_TRUE(run.Menu(F(2)));
  EXPECT_EQ(run.s.Message(), "");
  EXPECT_EQ(FileBytes("KESTOVA.DAT").size(), 3u * glyph::kRecordSize);
  EXPECT_EQ(run.Slot(2), std::vector<uint8_t>(file.begin() + glyph::kRecordSize,
                                              file.begin() + 2 * glyph::kRecordSize));
  // The rebuild leaves the last record it read on the form.
  EXPECT_EQ(run.s.form().CurrentRecord[glyph::kCharacterOffset], 'y');
  EXPECT_EQ(run.Browse(0), (std::vector<std::string>{"L        x", "L        y"}));
  EXPECT_TRUE(run.Check().empty());  // KESTOVA flushes after every rebuild
  EXPECT_EQ(run.s.Finish(), 0);
}

TEST(UtilityMenu, TelvarinLoadsNothingFromAnAbsentLoadFileAndGoesOn) {
  MenuRun run(kTelvarin);
  ASSERT_TRUE(run.s.Start());
  for (int i = 0; i < 2; ++i) run.Add(i);
  EXPECT_TRUE(run.Menu(F(2)));
  EXPECT_EQ(run.s.Message(), "");
  EXPECT_FALSE(run.s.con.ended);
  EXPECT_FALSE(std::filesystem::exists("TELVARIN.Lod"));
  // Both indexes are open again and rebuilt: they list both records, and Add works.
  EXPECT_EQ(run.Browse(0).size(), 2u);
  EXPECT_EQ(run.Browse(1).size(), 2u);
  run.Add(2);
  EXPECT_EQ(run.s.Finish(), 0);
  EXPECT_TRUE(run.Check().empty());
  EXPECT_EQ(FileBytes("TELVARIN.DAT").size(), 4u * 900u);
}

TEST(UtilityMenu, KestovaEndsWithTheRunTimeErrorOfItsLoadFile) {
  const struct {
    const char* what;
    console::KeyCode option;
    bool load_file_is_folder;  // else there is none
    int error;
  } cases[] = {
      {"load, no load file", F(2), false, 2},
      {"load, the load file a folder", F(2), true, 5},
      {"dump, the load file a folder", F(3), true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MenuRun run(kKestova);
    ASSERT_TRUE(run.s.Start());
    for (int i = 0; i < 3; ++i) run.Add(i);
    if (c.load_file_is_folder) std::filesystem::create_directory("KESTOVA.Lod");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(run.Menu(c.option));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Runtime error " + std::to_string(c.error) + "\n");
    EXPECT_TRUE(run.s.con.ended);
    EXPECT_EQ(run.s.Stop(), c.error);
    EXPECT_TRUE(run.Check().empty());
    EXPECT_FALSE(std::filesystem::exists("KEYFILE.ERR"));
  }
}

// Fails the n-th read from the start of a load, for n = 1, 2, ... until a load meets no fault.
// Whatever failed, the record file's header must match its free chain afterwards (KESTOVA
// writes it back before it ends), and TELVARIN, which carries on, must leave all three files
// sound. A failure inside the keyed-file layer itself ends the program through its own report,
// which writes no header by design; such runs are only counted.
TEST(UtilityMenu, AReadFaultAnywhereInALoadLeavesASoundRecordFile) {
  for (const Subject* subject : kBoth) {
    SCOPED_TRACE(subject->name);
    int load_file_faults = 0;
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("read " + std::to_string(n));
      MenuRun run(*subject);
      ASSERT_TRUE(run.s.Start());
      for (int i = 0; i < 4; ++i) run.Add(i);
      EXPECT_TRUE(run.Menu(F(3)));  // four blocks
      run.s.Key(kHome);
      run.s.Pass({F(2)});
      run.s.Pass({F(8)});  // one freed slot for the load to fill first
      ASSERT_EQ(run.s.Message(), forms::kRecordDeleted);

      keyed::FileSeam& seam = run.s.program->kit.seam;
      seam.fault = keyed::SeamFault{keyed::SeamCall::kRead,
                                    keyed::SeamCallCount(seam, keyed::SeamCall::kRead) + n, false,
                                    EIO, false};
      testing::internal::CaptureStdout();
      const bool goes_on = run.Menu(F(2));
      const std::string printed = testing::internal::GetCapturedStdout();
      if (!seam.fault_hit) {
        EXPECT_TRUE(goes_on);
        EXPECT_EQ(run.s.Finish(), 0);
        EXPECT_TRUE(run.Check().empty());
        break;
      }
      if (std::filesystem::exists("KEYFILE.ERR")) continue;  // the keyed layer's own end
      ++load_file_faults;
      if (subject->errors == forms::LoadFileErrors::kEndProgram) {
        EXPECT_EQ(printed, "Runtime error 100\n");
        EXPECT_EQ(run.s.Stop(), 100);
        keycheck::FileSummary summary;
        EXPECT_TRUE(keycheck::CheckRecordFile("KESTOVA.DAT", 183, &summary).empty());
      } else {
        EXPECT_TRUE(goes_on);
        EXPECT_EQ(run.s.Message(), "");
        EXPECT_EQ(run.s.Finish(), 0);
        EXPECT_TRUE(run.Check().empty());
      }
      ASSERT_LT(n, 100u);
    }
    EXPECT_GE(load_file_faults, 4);  // each of the four blocks and the end-of-file read
  }
}

// Cuts the n-th write from the start of a dump short, as a full disk does, for n = 1, 2, ...
// until a dump meets no fault. KESTOVA ends with run-time error 101; TELVARIN goes on with a
// load file that holds the blocks written before the fault. Either way the program's own
// files stay sound.
TEST(UtilityMenu, AFullDiskDuringADumpLeavesTheProgramsFilesSound) {
  for (const Subject* subject : kBoth) {
    SCOPED_TRACE(subject->name);
    int load_file_faults = 0;
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("write " + std::to_string(n));
      MenuRun run(*subject);
      ASSERT_TRUE(run.s.Start());
      for (int i = 0; i < 3; ++i) run.Add(i);
      keyed::FileSeam& seam = run.s.program->kit.seam;
      seam.fault =
          keyed::SeamFault{keyed::SeamCall::kWrite,
                           keyed::SeamCallCount(seam, keyed::SeamCall::kWrite) + n, false, 0, true};
      testing::internal::CaptureStdout();
      const bool goes_on = run.Menu(F(3));
      const std::string printed = testing::internal::GetCapturedStdout();
      if (!seam.fault_hit) {
        EXPECT_TRUE(goes_on);
        EXPECT_EQ(FileBytes(run.LoadName()).size(), 3u * subject->record_size);
        break;
      }
      if (std::filesystem::exists("KEYFILE.ERR")) continue;  // the keyed layer's own end
      ++load_file_faults;
      if (subject->errors == forms::LoadFileErrors::kEndProgram) {
        EXPECT_EQ(printed, "Runtime error 101\n");
        EXPECT_EQ(run.s.Stop(), 101);
      } else {
        EXPECT_TRUE(goes_on);
        EXPECT_EQ(run.s.form().MessageLine, std::string(forms::kMessageWidth, ' '));
        EXPECT_LT(FileBytes(run.LoadName()).size(), 3u * subject->record_size);
        EXPECT_EQ(run.s.Finish(), 0);
      }
      EXPECT_TRUE(run.Check().empty());
      ASSERT_LT(n, 100u);
    }
    EXPECT_EQ(load_file_faults, 3);  // one for each block
  }
}

TEST(UtilityMenu, EnterGivesInvalidOptionAndChangesNothing) {
  for (const Subject* subject : kBoth) {
    SCOPED_TRACE(subject->name);
    MenuRun run(*subject);
    ASSERT_TRUE(run.s.Start());
    for (int i = 0; i < 2; ++i) run.Add(i);
    const auto before = run.FilesNow();
    EXPECT_TRUE(run.Menu(console::kEnter));
    EXPECT_EQ(run.s.form().MessageLine, forms::kInvalidOption);
    // The message is written over the menu's prompt, whose end stays visible after it.
    EXPECT_EQ(run.s.Message().substr(0, 15), forms::kInvalidOption);
    EXPECT_NE(run.s.Message().substr(15).find("depress Enter key"), std::string::npos);
    EXPECT_EQ(run.FilesNow(), before);
    EXPECT_EQ(run.s.Row(24).substr(0, 79),
              forms::ImageRow(run.s.form().ScreenImage, 24).substr(0, 79));
    EXPECT_EQ(run.s.Finish(), 0);
  }
}

TEST(UtilityMenu, RebuildWorksOnlyWithTheCursorOnAKeyField) {
  for (const Subject* subject : kBoth) {
    SCOPED_TRACE(subject->name);
    MenuRun run(*subject);
    ASSERT_TRUE(run.s.Start());
    for (int i = 0; i < 3; ++i) run.Add(i);
    const auto before = run.FilesNow();
    // F10, a move to a field without an index inside the menu's input, then F1.
    run.s.Key(F(10));
    run.s.Key(kHome);
    for (int f = 3; f < subject->no_index_field; ++f) run.s.Key(console::kTab);
    run.s.Key(F(1));
    EXPECT_TRUE(run.s.Pass());
    EXPECT_EQ(run.s.form().MessageLine, forms::kNotOnIndexField);
    EXPECT_EQ(run.FilesNow(), before);

    // On the second index's key field it is rebuilt from the record file.
    const std::vector<std::string> second_keys = run.Browse(1);
    run.s.Key(F(10));
    run.s.Key(kHome);
    for (int f = 3; f < subject->table->indexes[1].key_field; ++f) run.s.Key(console::kTab);
    run.s.Key(F(1));
    EXPECT_TRUE(run.s.Pass());
    EXPECT_EQ(run.s.Message(), "");
    EXPECT_EQ(run.Browse(1), second_keys);
    EXPECT_EQ(run.s.Finish(), 0);
    EXPECT_TRUE(run.Check().empty());
  }
}

TEST(UtilityMenu, EscAtTheMenuEndsTheProgramAfterThatPass) {
  for (const Subject* subject : kBoth) {
    SCOPED_TRACE(subject->name);
    MenuRun run(*subject);
    ASSERT_TRUE(run.s.Start());
    run.Add(0);
    EXPECT_FALSE(run.Menu(console::kEsc));
    EXPECT_EQ(run.s.form().MessageLine, forms::kInvalidOption);
    EXPECT_EQ(run.s.Stop(), 0);
    EXPECT_TRUE(run.Check().empty());
  }
}

TEST(UtilityMenu, ARecordFileThatCannotBeReopenedGivesErrorLoadingFile) {
  MenuRun run(kTelvarin);
  ASSERT_TRUE(run.s.Start());
  for (int i = 0; i < 2; ++i) run.Add(i);
  const std::vector<uint8_t> data = FileBytes("TELVARIN.DAT");
  std::ofstream("TELVARIN.Lod", std::ios::binary) << std::string(900, ' ');
  keyed::FileSeam& seam = run.s.program->kit.seam;
  seam.fault = keyed::SeamFault{keyed::SeamCall::kOpen,
                                keyed::SeamCallCount(seam, keyed::SeamCall::kOpen) + 1, false,
                                EACCES, false};
  EXPECT_TRUE(run.Menu(F(2)));
  EXPECT_TRUE(seam.fault_hit);
  EXPECT_EQ(run.s.form().MessageLine, forms::kErrorLoadingFile);
  EXPECT_EQ(FileBytes("TELVARIN.DAT"), data);  // nothing loaded
  // The indexes are open again and still list both records.
  int32_t record = 0;
  std::string key;
  keyed::IndexStepNext(run.s.program->kit, run.s.program->indexes[0], record, key);
  EXPECT_TRUE(run.s.program->kit.StatusOk);
  EXPECT_FALSE(run.s.con.ended);
}

}  // namespace
