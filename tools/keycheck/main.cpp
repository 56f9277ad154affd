// keycheck: the command that checks the programs' keyed files. Problems go to standard output,
// one a line; notes and the closing count to standard error.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "project_version.h"
#include "tools/keycheck/check.h"
#include "tools/keycheck/raw_file.h"

namespace {

// Turns the command line into one of two kinds of check and the outcome into an exit code. A
// folder is checked program by program through CheckProgramFiles; a single file goes to the index
// check or the record check, depending on whether a key length is given or known from its name.
// Either way the problem lines pass through Print, which keeps the totals in a Run, and Finish
// must come last because it derives the exit code from them. Arguments or paths that cannot be
// used leave early through Usage.
constexpr int kExitClean = 0;
constexpr int kExitDamaged = 1;
constexpr int kExitUsage = 2;

// The file names, key lengths and the limit of 40 repeat what kPrograms and kMaxKeyLength hold, so
// a change there needs one here too.
const char kHelp[] =
    "Usage: keycheck [FOLDER]\n"
    "       keycheck RECORD-FILE\n"
    "       keycheck INDEX-FILE KEY-LENGTH\n"
    "\n"
    "Checks the record files and B-tree index files of TELVARIN and KESTOVA byte by byte,\n"
    "without the keyed-file layer, and prints one line for each problem it finds.\n"
    "\n"
    "With no argument it checks the files of TELVARIN (TELVARIN.DAT, TELVARIN.I3, TELVARIN.I7)\n"
    "and of KESTOVA (KESTOVA.DAT, KESTOVA.I3, KESTOVA.I4) in the current folder; given a\n"
    "folder, those in that folder. A program whose record file is not there is skipped.\n"
    "\n"
    "Given one file it checks that file: one of the six above with its own record size or\n"
    "key length, any other as a record file whose record size is taken from its header.\n"
    "Given a file and a key length (1 to 40) it checks the file as an index file with that\n"
    "key length. File names are found whatever their letter case, as the programs find them.\n"
    "\n"
    "What is checked:\n"
    "  every file   the header's record size; the file length, a whole number of records;\n"
    "               the free chain: every link inside the file, no cycle, as long as the\n"
    "               header's free count; header filler that is not zero and a root\n"
    "               field other than 0 in a record file are warnings\n"
    "  index files  the page size, 5 + 50 x (key length + 9); the root page; every page of\n"
    "               the tree: 1 to 50 items (25 to 50 outside the root), no key longer\n"
    "               than the key length, entries ascending within and across pages, every\n"
    "               leaf at one depth, a page a leaf exactly when all its children are 0,\n"
    "               children inside the file, no page reached twice, none on the free\n"
    "               chain. A page neither in the tree nor on the free chain is reported\n"
    "               as lost: a warning, space wasted but no damage\n"
    "  a program    every live record has exactly one entry in each index, under its key,\n"
    "               and no entry names an erased record or one outside the record file\n"
    "\n"
    "Problems go to standard output, one a line, each naming the file and, where one is\n"
    "concerned, the page or record:\n"
    "  TELVARIN.I3: page 4: item count 0\n"
    "Notes (a program skipped) and the closing count go to standard error.\n"
    "\n"
    "Exit codes:\n"
    "  0  no damage found (warnings may have been printed)\n"
    "  1  damage found\n"
    "  2  bad arguments, a file or folder that cannot be read (one that is not a regular\n"
    "     file included), or no program files found\n"
    "\n"
    "Examples:\n"
    "  keycheck                  the files in the current folder\n"
    "  keycheck /data/zoom       the files in that folder\n"
    "  keycheck TELVARIN.DAT     one record file\n"
    "  keycheck KESTOVA.I3 10    one index file with key length 10\n";

// Totals over all files of one invocation. Warnings count in problems but not in damage.
struct Run {
  int problems = 0;
  int damage = 0;
};

// Counts printed lines: where a file's list ends in a line that sums up the rest, that line adds
// one, not the number it stands for.
void Print(Run& run, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  run.problems += static_cast<int>(lines.size());
  run.damage += keycheck::CountDamage(lines);
}

// Flushing first puts the problem lines ahead of the closing count when both streams go to the
// same place.
int Finish(const Run& run) {
  std::fflush(stdout);
  if (run.problems == 0) {
    std::fprintf(stderr, "keycheck: no problems\n");
  } else {
    std::fprintf(stderr, "keycheck: %d problem%s, %d of them damage\n", run.problems,
                 run.problems == 1 ? "" : "s", run.damage);
  }
  // Warnings alone still exit 0: three problems with no damage among them give kExitClean.
  return run.damage > 0 ? kExitDamaged : kExitClean;
}

// Returns the exit code so that callers can report and leave in one statement; unreadable files
// and folders come through here as well.
int Usage(const char* why) {
  std::fprintf(stderr, "keycheck: %s\nTry 'keycheck --help'.\n", why);
  return kExitUsage;
}

// False also for a path that does not exist, so main passes a missing name on to CheckOneFile.
bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Empty when `path` is a regular file that can be opened for reading, else why not. A FIFO or
// a device is refused before it is opened, so that nothing blocks on it.
std::string WhyUnreadable(const std::string& path) {
  // Opened only to learn the reason for a failure; it closes on return, and the check proper gets
  // the path.
  keycheck::RawFile file;
  std::string error;
  return keycheck::OpenRaw(path, &file, &error) ? std::string() : error;
}

int CheckFolder(const std::string& folder) {
  if (!IsFolder(folder)) return Usage(("cannot read the folder " + folder).c_str());
  const std::string shown = folder.empty() ? "." : folder;
  Run run;
  int found = 0;
  for (keycheck::Program program : {keycheck::Program::kTelvarin, keycheck::Program::kKestova}) {
    const keycheck::ProgramSpec& layout = keycheck::SpecOf(program);
    // The record file alone decides whether a program is present. Index files without it are not
    // looked at, while a missing index beside it becomes a problem line.
    if (keycheck::FindFile(folder, layout.data_name).empty()) {
      std::fprintf(stderr, "keycheck: no %s in %s: %s skipped\n", layout.data_name, shown.c_str(),
                   layout.name);
      continue;
    }
    ++found;
    Print(run, keycheck::CheckProgramFiles(folder, program));
  }
  // Without this an empty folder would end as "no problems" with exit code 0.
  if (found == 0) {
    std::fprintf(stderr, "keycheck: nothing to check in %s\n", shown.c_str());
    return kExitUsage;
  }
  return Finish(run);
}

// The index layout whose file name `path` names, apart from letter case; null for other names.
const keycheck::IndexSpec* KnownIndex(const std::string& name) {
  for (keycheck::Program program : {keycheck::Program::kTelvarin, keycheck::Program::kKestova}) {
    // Must stay a reference: the address returned has to point into the lasting table behind
    // SpecOf, not at a loop copy.
    for (const keycheck::IndexSpec& index : keycheck::SpecOf(program).indexes) {
      if (strcasecmp(name.c_str(), index.name) == 0) return &index;
    }
  }
  return nullptr;
}

// Gives 0 for a name that is not in the table, which leaves the record size to the file's header.
int KnownRecordSize(const std::string& name) {
  for (keycheck::Program program : {keycheck::Program::kTelvarin, keycheck::Program::kKestova}) {
    const keycheck::ProgramSpec& layout = keycheck::SpecOf(program);
    if (strcasecmp(name.c_str(), layout.data_name) == 0) return layout.record_size;
  }
  return 0;
}

// `given`, or where it is missing, the one file of its folder whose name matches apart from
// letter case (as the programs find their files).
std::string ResolvePath(const std::string& given) {
  struct stat info;
  if (stat(given.c_str(), &info) == 0) return given;
  size_t slash = given.find_last_of('/');
  // The slash stays on the folder, so "/telvarin.dat" is searched for in "/" and not in "", which
  // means the current folder.
  std::string folder = slash == std::string::npos ? "" : given.substr(0, slash + 1);
  std::string found =
      keycheck::FindFile(folder, slash == std::string::npos ? given : given.substr(slash + 1));
  // With no match, or several that differ only in case, the given path goes back and the caller's
  // open reports the failure.
  return found.empty() ? given : found;
}

// A key_length of 0 means that none was given.
int CheckOneFile(const std::string& given, int key_length) {
  const std::string path = ResolvePath(given);
  const std::string why = WhyUnreadable(path);
  if (!why.empty()) return Usage(("cannot read the file " + given + ": " + why).c_str());
  Run run;
  const std::string name = keycheck::BaseName(path);
  const keycheck::IndexSpec* known = KnownIndex(name);
  // A length from the command line wins over the table: KESTOVA.I3 alone is checked with 10, but
  // with 12 if 12 is given.
  if (key_length == 0 && known) key_length = known->key_length;
  if (key_length > 0) {
    // No summary is asked for, because a file checked alone is not compared with its program's
    // other files.
    Print(run, keycheck::CheckIndexFile(path, key_length, nullptr));
  } else {
    Print(run, keycheck::CheckRecordFile(path, KnownRecordSize(name), nullptr));
  }
  return Finish(run);
}

// A key length argument: 1..40, digits only.
int ParseKeyLength(const std::string& text) {
  // Two characters are enough for 40 and keep the sum small: "07" gives 7, "007" is refused.
  if (text.empty() || text.size() > 2) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  // 0 can stand for failure because it is not a valid length.
  return value >= 1 && value <= keycheck::kMaxKeyLength ? value : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Options are handled in order before arguments are counted, so --help works after any number of
  // file names, but not after an unknown option.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return kExitClean;
    }
    if (arg == "--version" || arg == "-V") {
      std::printf("keycheck %s\n", kProjectVersion);
      return kExitClean;
    }
    // A file whose name begins with a dash has to be given with a path, such as "./-name".
    if (!arg.empty() && arg[0] == '-') return Usage(("unknown option " + arg).c_str());
  }
  if (args.empty()) return CheckFolder(".");
  if (args.size() > 2) return Usage("too many arguments");
  if (args.size() == 2) {
    int key_length = ParseKeyLength(args[1]);
    if (key_length == 0) return Usage(("key length " + args[1] + " is not 1 to 40").c_str());
    if (IsFolder(args[0])) return Usage((args[0] + " is a folder, not an index file").c_str());
    return CheckOneFile(args[0], key_length);
  }
  if (IsFolder(args[0])) return CheckFolder(args[0]);
  return CheckOneFile(args[0], 0);
}
