// The keycheck command as a user runs it: arguments, output and exit codes of the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tests/tools/file_images.h"

namespace keycheck_test {
namespace {

struct Result {
  // Stays -1 when the shell itself did not exit normally. No real exit status has that value, so
  // an expectation on the code then fails instead of passing by accident.
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, not an error.
std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs keycheck with `args` (already quoted for the shell) in the folder `cwd`, after
// `wrapper` (say a bound on its run).
Result RunKeycheck(const std::string& cwd, const std::string& args,
                   const std::string& wrapper = "") {
  TempFolder capture;
  // The `cd` comes first, so relative names in `args` resolve in `cwd`, and KEYCHECK_PATH has to
  // be absolute to survive it. The output goes to a folder of its own, so the capture files never
  // turn up among the files being checked. The single quotes hold only while no path contains one.
  std::string command = "cd '" + cwd + "' && " + wrapper + "'" KEYCHECK_PATH "' " + args + " >'" +
                        (capture / "out") + "' 2>'" + (capture / "err") + "' </dev/null";
  int status = std::system(command.c_str());
  Result result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = Slurp(capture / "out");
  result.err = Slurp(capture / "err");
  return result;
}

// Empty but sound files of TELVARIN (and of KESTOVA when asked) in `folder`.
void WriteEmptyPrograms(const TempFolder& folder, bool kestova) {
  // The index key lengths, 9 and 40 here, fix the page sizes: 5 + 50 * (9 + 9) = 905 bytes and 5 +
  // 50 * (40 + 9) = 2455 bytes.
  WriteImage(NewFile(900), folder / "TELVARIN.DAT");
  WriteImage(BuildIndex(9, {}), folder / "TELVARIN.I3");
  WriteImage(BuildIndex(40, {}), folder / "TELVARIN.I7");
  if (!kestova) return;
  WriteImage(NewFile(183), folder / "KESTOVA.DAT");
  WriteImage(BuildIndex(10, {}), folder / "KESTOVA.I3");
  WriteImage(BuildIndex(1, {}), folder / "KESTOVA.I4");
}

TEST(KeycheckCommand, HelpExplainsItself) {
  TempFolder folder;
  for (const char* option : {"--help", "-h"}) {
    Result run = RunKeycheck(folder.path, option);
    EXPECT_EQ(run.exit_code, 0) << option;
    for (const char* part :
         {"Usage: keycheck [FOLDER]", "keycheck INDEX-FILE KEY-LENGTH",
          "What is checked:", "Exit codes:", "Examples:", "TELVARIN.I3: page 4: item count 0"}) {
      EXPECT_NE(run.out.find(part), std::string::npos) << option << " lacks " << part;
    }
  }
}

TEST(KeycheckCommand, ChecksTheProgramsInTheCurrentFolderOrAGivenOne) {
  TempFolder folder;
  // An empty folder gives 2, the code for a run that could not check anything; 1 is kept for
  // damage found.
  Result none = RunKeycheck(folder.path, "");
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("nothing to check"), std::string::npos) << none.err;

  WriteEmptyPrograms(folder, false);
  Result one = RunKeycheck(folder.path, "");
  EXPECT_EQ(one.exit_code, 0);
  EXPECT_EQ(one.out, "");
  // The skipped program is told on stderr only, so stdout stays empty for a run that finds no
  // damage.
  EXPECT_NE(one.err.find("no KESTOVA.DAT in .: KESTOVA skipped"), std::string::npos) << one.err;

  WriteEmptyPrograms(folder, true);
  FileImage damaged = BuildIndex(10, {});
  // The file holds nothing but its header, so 0 is the one root page in range and 3 lies outside
  // it.
  SetHeader(damaged, -1, 0, 3);
  WriteImage(damaged, folder / "KESTOVA.I3");
  Result here = RunKeycheck(folder.path, "");
  EXPECT_EQ(here.exit_code, 1);
  EXPECT_EQ(here.out, "KESTOVA.I3: header: root page 3 outside 0..0\n");

  TempFolder elsewhere;
  Result there = RunKeycheck(elsewhere.path, "'" + folder.path + "'");
  EXPECT_EQ(there.exit_code, 1);
  // Findings name the file without its folder, which is why both runs print the same text.
  EXPECT_EQ(there.out, here.out);
}

TEST(KeycheckCommand, FindsProgramFilesWhateverTheirLetterCase) {
  TempFolder folder;
  // Neither name is in the capitals the command reports with, yet only the I4, which was never
  // written, may be reported.
  WriteImage(NewFile(183), folder / "kestova.dat");
  WriteImage(BuildIndex(10, {}), folder / "Kestova.I3");
  Result run = RunKeycheck(folder.path, "");
  EXPECT_EQ(run.exit_code, 1);  // the I4 is missing
  EXPECT_EQ(run.out, "KESTOVA.I4: not found in .\n");
}

TEST(KeycheckCommand, ChecksOneFile) {
  TempFolder folder;
  WriteEmptyPrograms(folder, false);
  FileImage records = NewFile(900);
  Append(records, {});
  Erase(records, 1);
  // Has to follow Erase, which writes the header too. The chain holds record 1 alone while the
  // header now claims 2.
  SetHeader(records, 1, 2, 0);
  WriteImage(records, folder / "PHRASES.DAT");
  WriteImage(BuildIndex(9, NumberedEntries(80)), folder / "NUMBERS.IDX");
  FileImage filler = NewFile(900);
  // Offset 100 lies past the 14 header bytes in use. This file earns warnings only, so its exit
  // code stays 0.
  filler.records[0][100] = 0xFF;
  SetHeader(filler, -1, 0, 4);
  WriteImage(filler, folder / "FILLER.DAT");

  // Without a key length NUMBERS.IDX is taken for a record file, and its 905 bytes break the limit
  // of 900. With key length 10 the expected page is 5 + 50 * (10 + 9) = 955 bytes.
  struct Case {
    const char* args;
    int exit_code;
    std::string out;
  } cases[] = {
      {"TELVARIN.DAT", 0, ""},
      {"PHRASES.DAT", 1,
       "PHRASES.DAT: header: free record count 2, but the free chain holds 1 record\n"},
      {"NUMBERS.IDX 9", 0, ""},
      {"NUMBERS.IDX 10", 1,
       "NUMBERS.IDX: header: record size 905, expected 955 for key length 10\n"},
      {"NUMBERS.IDX", 1, "NUMBERS.IDX: header: record size 905 outside 14..900\n"},
      {"TELVARIN.I3", 0, ""},  // a program's own index: its key length is known
      {"telvarin.i3", 0, ""},  // found whatever the letter case
      {"./numbers.idx 10", 1,
       "NUMBERS.IDX: header: record size 905, expected 955 for key length 10\n"},
      {"TELVARIN.I7 9", 1,
       "TELVARIN.I7: header: record size 2455, expected 905 for key length 9\n"},
      {"FILLER.DAT", 0,
       "FILLER.DAT: warning: header: filler byte at offset 100 is not zero\n"
       "FILLER.DAT: warning: header: root page 4 in a record file (0 expected)\n"},
  };
  for (const Case& c : cases) {
    Result run = RunKeycheck(folder.path, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args << ": " << run.out << run.err;
    EXPECT_EQ(run.out, c.out) << c.args;
  }
}

TEST(KeycheckCommand, LostPagesAloneAreNoDamage) {
  TempFolder folder;
  FileImage index = BuildIndex(9, NumberedEntries(80));
  // The 80 entries fill three leaves and a root, pages 1 to 4, so this zeroed page gets number 5.
  // Nothing points to it, and the free chain is empty.
  Append(index, {});
  WriteImage(index, folder / "NUMBERS.IDX");
  Result run = RunKeycheck(folder.path, "NUMBERS.IDX 9");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            "NUMBERS.IDX: warning: page 5 is lost (neither in the tree nor on the free chain)\n");
}

// A FIFO, a device or a socket is not a keyed file: refused at once, never read from (a FIFO
// would block the reader until someone wrote to it). The run is bounded only so that a
// regression fails instead of hanging the suite.
TEST(KeycheckCommand, RefusesFilesThatAreNotRegular) {
  TempFolder folder;
  ASSERT_EQ(mkfifo((folder / "TELVARIN.DAT").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((folder / "PIPE.I3").c_str(), 0644), 0);
  // Covers both ways of checking, as a record file and, with a key length, as an index.
  for (const std::string args : {"TELVARIN.DAT", "PIPE.I3 9", "/dev/null", "/dev/zero 9"}) {
    // When the time runs out, `timeout` exits with 124, so the expected 2 is missed.
    Result run = RunKeycheck(folder.path, args, "timeout 600 ");
    EXPECT_EQ(run.exit_code, 2) << args;
    EXPECT_EQ(run.out, "") << args;
    EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << args << ": " << run.err;
  }
}

TEST(KeycheckCommand, RefusesBadArguments) {
  TempFolder folder;
  WriteEmptyPrograms(folder, false);
  // Key lengths just outside the range stand beside missing files, too many operands, an unknown
  // option and a folder given with a key length. TELVARIN.I7 shows that 40 is still accepted.
  for (const char* args : {"TELVARIN.I3 abc", "TELVARIN.I3 41", "TELVARIN.I3 0", "TELVARIN.I3 -1",
                           "NONE.DAT", "NONE.I3 9", "a b c", "--bogus", ". 9"}) {
    Result run = RunKeycheck(folder.path, args);
    EXPECT_EQ(run.exit_code, 2) << args;
    EXPECT_EQ(run.out, "") << args;
    EXPECT_NE(run.err.find("keycheck: "), std::string::npos) << args;
  }
}

}  // namespace
}  // namespace keycheck_test
