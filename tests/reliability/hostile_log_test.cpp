// Logs no crash leaves, met by every program and tool that applies a program's log: names of
// other files, a log's name taken by a user's own file, damage in front of whole commits, files
// deleted under a kept log, lengths past every bound, tens of thousands of commits. Each is
// refused before anything is created, written or cut, or read in a few large reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "keyed/keyed.h"
#include "keyed/log.h"
#include "tests/keyed/log_builder.h"
#include "tests/reliability/program_driver.h"
#include "tests/reliability/reliability_support.h"
#include "tools/glyphfont/glyph_files.h"
#include "tools/glyphfont/phrase_files.h"

namespace reliability {
namespace {

using keyed_test::LogBuilder;

void PutFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// One way into a program's files that applies its log first; true when it went ahead.
struct EntryPoint {
  const char* what;
  Which which;                          // whose files and log
  std::function<bool(int* error)> run;  // in the current directory; the fatal error, if any
};

const console::DateTime kWhen{1994, 3, 25, 9, 5, 7, 30};

bool RunProgram(Which which, int* error) {
  ProgramRun run;
  const bool started = StartRun(run, which);
  *error = run.program().kit.last_error;
  if (started) {
    EndRun(run);
  } else {
    forms::StopProgram(run.program());  // the lock let go
  }
  return started;
}

const EntryPoint kEntryPoints[] = {
    {"telvarin", Which::kTelvarin, [](int* error) { return RunProgram(Which::kTelvarin, error); }},
    {"kestova", Which::kKestova, [](int* error) { return RunProgram(Which::kKestova, error); }},
    {"glyphfont phrases", Which::kTelvarin,
     [](int* error) {
       std::string message;
       const bool done =
           glyphfont::AddPhrases(".", {{"1", "HI", "BLOCK", "1", "", ""}}, kWhen, &message);
       *error = -1;  // glyphfont reports no number
       return done;
     }},
    {"glyphfont compile", Which::kKestova,
     [](int* error) {
       glyphfont::GlyphFont font;
       font.glyphs['A'] = glyphfont::BlankPicture();
       glyphfont::CompileReport report;
       std::string message;
       const bool done = glyphfont::CompileGlyphs(".", "BLOCK    ", font, kWhen, &report, &message);
       *error = -1;  // glyphfont reports no number
       return done;
     }},
};

std::string LogOf(Which which) {
  return keyed::LogFileName(NameOf(which));
}

std::vector<std::string> FilesOf(Which which) {
  const keycheck::ProgramSpec& layout = keycheck::SpecOf(CheckOf(which));
  return {layout.data_name, layout.indexes[0].name, layout.indexes[1].name};
}

// A log whose one command names `name` and writes "pwned" over it, cut to nothing first.
std::string LogNaming(const std::string& name) {
  return LogBuilder().Name(0, name).Cut(0, 0).Image(0, 0, "pwned").Commit({{0, 5}}).bytes;
}

// A name frame that is not one of the program's files refuses the log through every entry point:
// nothing outside the folder, nor the other program's file, is created, written or cut, and
// none of the program's files is made.
TEST(HostileLog, ANameOfAnotherFileIsRefusedByEveryEntryPoint) {
  ScratchFolder folder;
  std::filesystem::create_directory("work");
  std::filesystem::create_directory("outside");
  const std::string victim = std::filesystem::absolute("outside/victim.txt").string();
  ASSERT_EQ(::chdir("work"), 0);
  for (const EntryPoint& entry : kEntryPoints) {
    const std::string other = entry.which == Which::kTelvarin ? "KESTOVA.DAT" : "TELVARIN.DAT";
    for (const std::string& name :
         {std::string("../outside/victim.txt"), victim, other, std::string(3000, 'A')}) {
      SCOPED_TRACE(std::string(entry.what) + ", a frame naming " + name.substr(0, 40));
      for (const auto& file : std::filesystem::directory_iterator("."))
        std::filesystem::remove_all(file.path());
      PutFile("../outside/victim.txt", "keep me");
      PutFile(other, "the other program's");
      const std::string log = LogNaming(name);
      PutFile(LogOf(entry.which), log);
      int error = 0;
      EXPECT_FALSE(entry.run(&error));
      if (error != -1) {  // a program: its fatal report
        EXPECT_EQ(error, keyed::kErrorForeignLog);
      }
      EXPECT_EQ(ReadFileText("../outside/victim.txt"), "keep me");
      EXPECT_EQ(ReadFileText(other), "the other program's");
      EXPECT_EQ(ReadFileText(LogOf(entry.which)), log);
      for (const std::string& own : FilesOf(entry.which)) EXPECT_FALSE(FileExists(own)) << own;
    }
  }
  ASSERT_EQ(::chdir(".."), 0);
}

// A user's own file under the log's name (in any letter case) is not a log: the start is
// refused and the file stays as it was. A log of zeros, as a growth leaves it, is an empty log.
TEST(HostileLog, AFileThatIsNotALogIsRefusedAndLeftAsItIs) {
  ScratchFolder folder;
  for (const EntryPoint& entry : kEntryPoints) {
    SCOPED_TRACE(entry.what);
    folder.Empty();
    std::string name = LogOf(entry.which);
    for (char& c : name) c = static_cast<char>(std::tolower(c));
    PutFile(name, "my notes, not a log\n");
    int error = 0;
    EXPECT_FALSE(entry.run(&error));
    if (error != -1) {  // a program: its fatal report
      EXPECT_EQ(error, keyed::kErrorNotALog);
    }
    EXPECT_EQ(ReadFileText(name), "my notes, not a log\n");
    for (const std::string& own : FilesOf(entry.which)) EXPECT_FALSE(FileExists(own)) << own;

    folder.Empty();
    PutFile(LogOf(entry.which), std::string(8192, '\0'));
    EXPECT_TRUE(entry.run(&error)) << error;
  }
}

// The program's files as a first run leaves them, and a log of `commits` commands that each
// write the record file's header again as it is.
struct StoredFolder {
  ScratchFolder folder;
  Which which;
  std::vector<std::string> before;
  explicit StoredFolder(Which w) : which(w) {
    int error = 0;
    EXPECT_TRUE(RunProgram(which, &error));
    for (const std::string& name : FilesOf(which)) before.push_back(ReadFileText(name));
  }
  std::string Header() const {
    return before[0].substr(0, static_cast<size_t>(keycheck::SpecOf(CheckOf(which)).record_size));
  }
  LogBuilder Commits(int commits) const {
    LogBuilder log;
    log.Name(0, FilesOf(which)[0]);
    for (int c = 0; c < commits; ++c) log.Image(0, 0, Header()).Commit({{0, before[0].size()}});
    return log;
  }
  bool Unchanged() const {
    const std::vector<std::string> names = FilesOf(which);
    for (size_t i = 0; i < names.size(); ++i)
      if (ReadFileText(names[i]) != before[i]) return false;
    return true;
  }
};

// One changed byte in the 2nd of 11 commits: the start is refused, naming the log and the
// offset, and no file is changed. In the last commit it is a torn tail, and the start goes on.
TEST(HostileLog, DamageInFrontOfWholeCommitsIsRefusedWithNoFileChanged) {
  StoredFolder f(Which::kTelvarin);
  const LogBuilder whole = f.Commits(11);
  const size_t commit = 32 + f.Header().size() + 32 + 12;  // an image and a commit frame
  const size_t second = 32 + 32 + FilesOf(f.which)[0].size() + commit;
  std::string bytes = whole.bytes;
  bytes[second + 32 + 100] ^= 0x40;
  PutFile(LogOf(f.which), bytes);
  int error = 0;
  EXPECT_FALSE(RunProgram(f.which, &error));
  EXPECT_EQ(error, keyed::kErrorDamagedLog);
  const std::string report = ReadFileText("KEYFILE.ERR");
  EXPECT_NE(report.find("File: TELVARIN.LOG (frame 3 at byte " + std::to_string(second)),
            std::string::npos)
      << report;
  EXPECT_TRUE(f.Unchanged());
  EXPECT_EQ(ReadFileText(LogOf(f.which)), bytes);

  bytes = whole.bytes;
  bytes[second + 9 * commit + 32 + 100] ^= 0x40;
  PutFile(LogOf(f.which), bytes);
  EXPECT_TRUE(RunProgram(f.which, &error)) << error;
  EXPECT_TRUE(f.Unchanged());
  EXPECT_EQ(ReadFileText(LogOf(f.which)), "");
}

// The files deleted after a crash, the log kept: the log holds the bytes its commands wrote,
// not the files, so the start does not make them from it and says what to do. A log whose
// round made the file afresh holds all of it: the file is made again.
TEST(HostileLog, DeletedFilesWithAKeptLogAreNotMadeFromIt) {
  StoredFolder f(Which::kTelvarin);
  const std::string log = f.Commits(2).bytes;
  for (const std::string& name : FilesOf(f.which)) std::filesystem::remove(name);
  PutFile(LogOf(f.which), log);
  int error = 0;
  EXPECT_FALSE(RunProgram(f.which, &error));
  EXPECT_EQ(error, keyed::kErrorLogWithoutFiles);
  EXPECT_EQ(keyed::FatalAdvice(error), "Its files are gone: move the log away to start afresh.");
  for (const std::string& name : FilesOf(f.which)) EXPECT_FALSE(FileExists(name)) << name;
  EXPECT_EQ(ReadFileText(LogOf(f.which)), log);

  PutFile(LogOf(f.which), LogBuilder()
                              .Name(0, FilesOf(f.which)[0])
                              .Cut(0, 0)
                              .Image(0, 0, f.before[0])
                              .Commit({{0, f.before[0].size()}})
                              .bytes);
  EXPECT_TRUE(RunProgram(f.which, &error)) << error;
  EXPECT_EQ(ReadFileText(FilesOf(f.which)[0]), f.before[0]);
}

// Reads of the log while the program starts, counted through its seam.
uint64_t LogReadsOfAStart(Which which, bool* started) {
  ProgramRun run;
  uint64_t reads = 0;
  int log_handle = -1;
  *started = StartRun(run, which, [&](forms::Program& program) {
    program.kit.seam.observer = [&](const keyed::SeamEvent& e) {
      if ((e.call == keyed::SeamCall::kOpen || e.call == keyed::SeamCall::kCreate) &&
          e.name == LogOf(which) && log_handle < 0)
        log_handle = e.handle;
      reads += e.call == keyed::SeamCall::kRead && e.handle == log_handle;
    };
  });
  if (*started) {
    EndRun(run);
  } else {
    forms::StopProgram(run.program());
  }
  return reads;
}

// 40,000 commits are recovered in a pass over the log in large reads, not one a frame (nor a
// copy of the frames so far at each commit); a sparse log whose frames claim 1.5 GiB is read no
// further than its first frame.
TEST(HostileLog, LongAndSparseLogsAreReadInAFewLargeReads) {
  StoredFolder f(Which::kTelvarin);
  LogBuilder log;
  log.Name(0, FilesOf(f.which)[0]).Image(0, 0, f.Header());
  for (int c = 0; c < 40000; ++c) log.Commit({{0, f.before[0].size()}});
  PutFile(LogOf(f.which), log.bytes);
  bool started = false;
  const uint64_t blocks = log.bytes.size() / (size_t{1} << 20) + 1;
  EXPECT_LE(LogReadsOfAStart(f.which, &started), 2 * blocks + 2);
  EXPECT_TRUE(started);
  EXPECT_TRUE(f.Unchanged());

  LogBuilder sparse;
  sparse.Frame(keyed_test::kNameFrame, 0, 0, FilesOf(f.which)[0], uint64_t{3} << 29);
  PutFile(LogOf(f.which), sparse.bytes);
  std::filesystem::resize_file(LogOf(f.which), (uint64_t{3} << 29) + 4096);
  EXPECT_LE(LogReadsOfAStart(f.which, &started), 4u);
  EXPECT_TRUE(started);
  EXPECT_TRUE(f.Unchanged());
}

}  // namespace
}  // namespace reliability
