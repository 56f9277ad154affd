/*
 * Turns the command line into one call of a subcommand's handler and turns that handler's result
 * into the exit code. RunGlyphfont matches the arguments against the kSubcommands table, answers
 * help and version itself, checks the operand count and then calls the row's run function, so
 * handlers index their operands without checking. The font commands read their input whole, parse
 * it into a GlyphFont and only then touch the glyph files through WriteSet, while Phrases streams
 * its source. Missing and Sets both load the keys of the searched folders first and choose a
 * folder set by set. Results go to out and everything said about the work goes to err, which keeps
 * a pipe free of messages.
 */
#include "tools/glyphfont/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "glyph/glyph_search.h"
#include "project_version.h"
#include "tools/glyphfont/figlet.h"
#include "tools/glyphfont/font_source.h"
#include "tools/glyphfont/glyph_files.h"
#include "tools/glyphfont/keyed_session.h"
#include "tools/glyphfont/missing.h"
#include "tools/glyphfont/phrase_files.h"
#include "tools/glyphfont/phrase_source.h"
#include "tools/glyphfont/psf.h"

namespace glyphfont {
namespace {

// One row of the command table. The name is one word, or two words with a single space between
// them, which NameWords relies on. The operand count is exact, with no optional operands, and run
// may index that many without a check.
struct Subcommand {
  const char* name;
  int operands;
  const char* synopsis;
  const char* help;
  int (*run)(const std::vector<std::string>& operands, const console::DateTime& now,
             std::ostream& out, std::ostream& err);
};

// Ends with the "Subcommands:" heading because Overview prints the synopsis lines of the table
// straight after it.
constexpr char kOverview[] =
    "glyphfont: make and check the glyph files KESTOVA keeps and TELVARIN zooms with\n"
    "\n"
    "The glyph files are KESTOVA.DAT, KESTOVA.I3 and KESTOVA.I4 in a folder. A character set is\n"
    "named by up to 9 characters (blank-padded); every glyph is 9 rows of 15 cells. The phrase\n"
    "files are TELVARIN.DAT, TELVARIN.I3 and TELVARIN.I7.\n"
    "\n"
    "Results go to standard output, what was done and every problem to standard error; \"-\"\n"
    "for a FONT or FILE read is standard input, for a file written standard output.\n"
    "\n"
    "Exit codes: 0 done, 1 problems found (missing), 2 a usage or file error (nothing written).\n"
    "Run \"glyphfont SUBCOMMAND --help\" for one subcommand.\n"
    "\n"
    "Subcommands:\n";

// A font is read whole, and no font is near this size; a phrase source is read a phrase at a
// time, whatever its size.
constexpr size_t kMaxInputSize = size_t{32} << 20;

// What a path that is not a regular file is, for a message.
const char* KindOfNonFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// "-" for a path: standard input for an input, standard output for an output, so that the
// tool stands in a pipe.
constexpr std::string_view kStandardStream = "-";

// Opens an input of glyphfont: a regular file, or standard input ("-"), read as it comes
// however it is (a pipe, a file, a terminal). The open never blocks (a FIFO, a device); every
// refusal names the file and the reason. True with `fd` (to be closed unless it is standard
// input) and `name` (as messages name the input).
bool OpenInput(const std::string& path, int* fd, std::string* name, std::ostream& err) {
  // Only the exact path "-" means the stream; a file that really has that name can still be given
  // as "./-".
  const bool standard_input = path == kStandardStream;
  *name = standard_input ? "standard input" : path;
  // The error comes in as a number, not read from errno here, because a close before the call may
  // have changed errno. It returns false so that a caller can report and leave in one statement.
  const auto cannot_read = [&](int error) {
    err << "glyphfont: cannot read " << *name << ": " << std::strerror(error) << "\n";
    return false;
  };
  *fd = standard_input ? STDIN_FILENO
                       : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return cannot_read(errno);
  // Standard input skips the file-kind check below, so a pipe or a terminal is accepted here
  // although a FIFO or a device given by its path is refused.
  if (standard_input) return true;
  struct stat st {};
  if (fstat(*fd, &st) != 0) {
    // Saved before close, which can overwrite errno and so make the message give the wrong reason.
    const int error = errno;
    close(*fd);
    return cannot_read(error);
  }
  // The check is made on the open descriptor and not on the path, so the file that was checked is
  // the very one that is read. O_NONBLOCK stays set on it, which makes no difference to reads of a
  // regular file.
  if (!S_ISREG(st.st_mode)) {
    err << "glyphfont: " << path << ": not a file (" << KindOfNonFile(st.st_mode) << ")\n";
    close(*fd);
    return false;
  }
  return true;
}

// Standard input belongs to the process and not to the command, so it is left open.
void CloseInput(int fd) {
  if (fd != STDIN_FILENO) close(fd);
}

// Reads a font whole: an input (OpenInput) of at most kMaxInputSize bytes.
bool ReadFile(const std::string& path, std::string* bytes, std::ostream& err) {
  int fd = -1;
  std::string name;
  if (!OpenInput(path, &fd, &name, err)) return false;
  // Every way out after the open goes through here, so the descriptor is closed once whether the
  // read worked or not.
  const auto done = [&](bool ok) {
    CloseInput(fd);
    return ok;
  };
  struct stat st {};
  // Refuses a file that is too large before any of it is read. Standard input is left out because
  // a pipe has no size to tell, and a failing fstat is no error here: the loop below keeps the
  // same limit by counting bytes.
  if (fd != STDIN_FILENO && fstat(fd, &st) == 0 &&
      static_cast<uint64_t>(st.st_size) > kMaxInputSize) {
    err << "glyphfont: " << path << ": " << st.st_size << " bytes, more than the "
        << (kMaxInputSize >> 20) << " MiB any font takes\n";
    return done(false);
  }
  bytes->clear();
  char buffer[1 << 16];
  for (;;) {
    // Read one byte past the cap, so that a file grown since the fstat is seen too.
    const size_t room = std::min(sizeof buffer, kMaxInputSize + 1 - bytes->size());
    // The room is never 0, since a string past the cap has already returned: with exactly 33554432
    // bytes held it is still 1. A result of 0 therefore means the end of the input and not an
    // empty request.
    const ssize_t n = read(fd, buffer, room);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      err << "glyphfont: cannot read " << name << ": " << std::strerror(error) << "\n";
      return done(false);
    }
    if (n == 0) return done(true);
    // The bytes are appended before the test, so after a refusal the string still holds what was
    // read. Callers must not use it when the result is false.
    if (bytes->append(buffer, static_cast<size_t>(n)).size() > kMaxInputSize) {
      err << "glyphfont: " << name << ": more than the " << (kMaxInputSize >> 20)
          << " MiB any font takes\n";
      return done(false);
    }
  }
}

// Writes `bytes` to `path`, made or emptied first, or to `out` for "-". The open never blocks: a
// FIFO that no program reads is refused at once instead of waited for; one that is read takes
// the bytes at its reader's pace. Every refusal names the file and the system's reason.
bool WriteFile(const std::string& path, std::string_view bytes, std::ostream& out,
               std::ostream& err) {
  if (path == kStandardStream) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the stream is tested, because a write that only reached the buffer would look
    // like a success.
    out.flush();
    if (out) return true;
    err << "glyphfont: cannot write standard output\n";
    return false;
  }
  // The caller's errno is copied into the argument before the body runs, so the close here cannot
  // change the reason given. A descriptor of -1 means there is nothing to close.
  const auto cannot_write = [&](int error, int fd) {
    if (fd >= 0) close(fd);
    err << "glyphfont: cannot write " << path << ": " << std::strerror(error) << "\n";
    return false;
  };
  // The old contents are gone as soon as this succeeds, so callers must have the complete bytes
  // ready before they call. The mode 0666 is narrowed by the process's umask when the file is
  // made.
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return cannot_write(errno, -1);
  // Non-blocking mode is wanted for the open alone. Left on, a write to a full FIFO would fail
  // with EAGAIN instead of waiting for the reader.
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return cannot_write(errno, fd);
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot_write(errno, fd);
    // A write may take only part of the bytes; the view then moves on to the rest. If 65536 of
    // 100000 bytes are taken, the next round offers the remaining 34464.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a failed write only at the close, so its result counts too. The
  // descriptor is passed on as -1 so that it is not closed a second time.
  if (close(fd) != 0) return cannot_write(errno, -1);
  return true;
}

// The characters for a message, the first 24 of them and how many more.
std::string Listed(const std::vector<uint8_t>& characters) {
  constexpr size_t kShown = 24;
  std::string list;
  for (size_t i = 0; i < characters.size() && i < kShown; ++i) {
    list += (i ? " " : "") + DescribeCharacter(characters[i]);
  }
  // With 30 characters the text has the first 24 and then " and 6 more"; with exactly 24 nothing
  // is added.
  if (characters.size() > kShown) {
    list += " and " + std::to_string(characters.size() - kShown) + " more";
  }
  return list;
}

// Writes `font` into the glyph files of `dir` under `given_set`, reporting as compile and
// import do.
int WriteSet(const GlyphFont& font, const std::string& dir, const std::string& given_set,
             const console::DateTime& now, std::ostream& out, std::ostream& err) {
  std::string set, error;
  // The name is settled before the glyph files are touched, and from here on only the converted
  // form in set is used, in the files as in the messages.
  if (!SetNameOf(given_set, &set, &error)) {
    err << "glyphfont: " << error << "\n";
    return kExitError;
  }
  CompileReport report;
  if (!CompileGlyphs(dir, set, font, now, &report, &error)) {
    err << "glyphfont: " << error << "\n";
    // The report is read after a failure as well: the duplicates in it tell which characters stood
    // in the way.
    if (!report.duplicates.empty()) err << "  already there: " << Listed(report.duplicates) << "\n";
    return kExitError;
  }
  err << "wrote " << report.added << " glyphs of set \"" << set << "\" to " << dir
      << (report.created ? " (new glyph files)" : "") << "\n";
  // This is a warning only. The glyphs are written by now and the exit code stays 0.
  if (!report.set_has_blank) {
    err << "glyphfont: warning: set \"" << set
        << "\" has no glyph for the blank; every zoom with it ends in \"Error Finding Letter\"\n";
  }
  return kExitOk;
}

// The font is parsed completely before WriteSet runs, so a mistake in the source leaves the folder
// alone. It also means that a bad font is reported ahead of a bad set name.
int Compile(const std::vector<std::string>& operands, const console::DateTime& now,
            std::ostream& out, std::ostream& err) {
  std::string text, error;
  if (!ReadFile(operands[0], &text, err)) return kExitError;
  GlyphFont font;
  if (!ParseFontSource(text, &font, &error)) {
    err << "glyphfont: " << operands[0] << ": " << error << "\n";
    return kExitError;
  }
  return WriteSet(font, operands[1], operands[2], now, out, err);
}

int ImportConsole(const std::vector<std::string>& operands, std::string_view bytes,
                  const console::DateTime& now, std::ostream& out, std::ostream& err) {
  GlyphFont font;
  ConsoleFontReport report;
  std::string error;
  if (!ImportConsoleFont(bytes, &font, &report, &error)) {
    err << "glyphfont: " << operands[0] << ": " << error << "\n";
    return kExitError;
  }
  // The notes about the conversion come after the write, so a refused import does not describe
  // glyphs that were not stored.
  const int result = WriteSet(font, operands[1], operands[2], now, out, err);
  if (result != kExitOk) return result;
  err << "  console font of " << report.width << " x " << report.height << " dots, each dot "
      << report.columns_per_dot << " column" << (report.columns_per_dot > 1 ? "s" : "")
      << " wide\n";
  if (!report.unicode_table) err << "  no Unicode table: glyph N taken as code page 437 byte N\n";
  if (report.not_in_font > 0) {
    err << "  " << report.not_in_font << " characters of code page 437 not in the font\n";
  }
  return kExitOk;
}

int Import(const std::vector<std::string>& operands, const console::DateTime& now,
           std::ostream& out, std::ostream& err) {
  std::string bytes, error;
  if (!ReadFile(operands[0], &bytes, err)) return kExitError;
  // The kind of font is told from its bytes and not from the file's name. Whatever does not look
  // like a console font goes to the FIGlet reader, whose error is then the one shown.
  if (LooksLikeConsoleFont(bytes)) return ImportConsole(operands, bytes, now, out, err);
  GlyphFont font;
  ImportReport report;
  if (!ImportFiglet(bytes, &font, &report, &error)) {
    err << "glyphfont: " << operands[0] << ": " << error << "\n";
    return kExitError;
  }
  const int result = WriteSet(font, operands[1], operands[2], now, out, err);
  if (result != kExitOk) return result;
  // Prints a line only for a count above zero, so an import with nothing skipped or changed adds
  // no notes.
  auto note = [&](int count, const char* what) {
    if (count > 0) err << "  " << count << " " << what << "\n";
  };
  note(report.not_in_code_page, "characters skipped: not in code page 437");
  note(report.negative_tags, "characters skipped: negative code tag");
  note(report.empty, "characters skipped: empty");
  note(report.cut, "characters wider than 15 cells, cut to their middle");
  note(report.approximated, "cells drawn with a code page 437 stand-in");
  note(report.unknown_cells, "cells drawn as '?': no code page 437 stand-in");
  return kExitOk;
}

int Export(const std::vector<std::string>& operands, const console::DateTime&, std::ostream& out,
           std::ostream& err) {
  std::string set, error;
  if (!SetNameOf(operands[1], &set, &error)) {
    err << "glyphfont: " << error << "\n";
    return kExitError;
  }
  GlyphFont font;
  if (!ReadCharacterSet(operands[0], set, &font, &error)) {
    err << "glyphfont: " << error << "\n";
    return kExitError;
  }
  int left_out = 0;
  // WriteFiglet runs while the arguments are made, before the output is opened, and sets left_out
  // on the way. The count below can therefore subtract it: 96 glyphs with 1 left out are reported
  // as 95.
  if (!WriteFile(operands[2], WriteFiglet(font, set, &left_out), out, err)) return kExitError;
  err << "wrote " << font.glyphs.size() - left_out << " glyphs of set \"" << set << "\" to "
      << operands[2] << "\n";
  if (left_out > 0) err << "glyphfont: warning: the glyph of code 0 has no FIGlet code; left out\n";
  return kExitOk;
}

// The glyph files of one folder of the zoom's search: their keys, none when there are none.
struct SearchedFolder {
  std::string folder;
  // Kept apart from the keys because files may exist and hold no glyph; the callers answer "no
  // files" and "no keys" differently.
  bool has_glyph_files = false;
  std::vector<std::string> keys;  // of "KESTOVA.I3", in key order
};

// The folders a zoom from `dir` looks in for glyph files (glyph/glyph_search.h), in that order,
// each with its keys. False with `error` when `dir` cannot be entered or its own glyph files
// are damaged; another folder that cannot be read is said in a warning and holds nothing.
bool SearchGlyphFolders(const std::string& dir, std::vector<SearchedFolder>* folders,
                        std::ostream& err, std::string* error) {
  folders->clear();
  for (const std::string& folder : glyph::GlyphSearchOrder(dir)) {
    SearchedFolder searched{folder};
    // True just for the first folder of the order, because each round that does not return adds
    // one entry. Failures there end the search; in later folders they do not.
    const bool first = folders->empty();
    std::string why;
    {
      // The block ends the session before ReadGlyphKeys runs below, which is given the folder's
      // name and not this session.
      KeyedSession session;
      if (!Enter(session, folder, &why)) {
        if (first) return *error = why, false;
        folders->push_back(searched);  // not there: no glyphs from it
        continue;
      }
      // Anything but absent counts as having files, a damaged header included. Such a folder goes
      // on to ReadGlyphKeys, which can say what is wrong, instead of passing for an empty one.
      searched.has_glyph_files =
          CheckHeader(kGlyphData, kGlyphRecordSize, &why) != HeaderCheck::kAbsent ||
          CheckHeader(kGlyphIndexByKey, keyed::PageSize(glyph::kGlyphKeyLength), &why) !=
              HeaderCheck::kAbsent;
    }
    if (searched.has_glyph_files && !ReadGlyphKeys(folder, &searched.keys, &why)) {
      if (first) return *error = why, false;
      err << "glyphfont: warning: " << why << "; no glyphs taken from " << folder << "\n";
      // The folder is put back to holding nothing, so keys read before the failure cannot win a
      // set for it.
      searched.has_glyph_files = false;
      searched.keys.clear();
    }
    folders->push_back(std::move(searched));
  }
  return true;
}

// Needs the keys in ascending order. A key that begins with the set name sorts at or after the
// bare name, so if the first key not less than it lacks the prefix, none has it. Among "BIG
// A" and "BLOCK    A", the set "BLOCK    " lands on the second and matches, while "BLOB     "
// lands there too and does not.
bool HoldsSet(const SearchedFolder& folder, std::string_view set) {
  const auto at = std::lower_bound(folder.keys.begin(), folder.keys.end(), set);
  return at != folder.keys.end() && at->compare(0, set.size(), set) == 0;
}

// The folder whose glyphs a zoom draws `set` with: the zoom's own rule over `folders`.
const SearchedFolder& FolderOfSet(const std::vector<SearchedFolder>& folders,
                                  std::string_view set) {
  std::vector<std::string> order;
  for (const SearchedFolder& folder : folders) order.push_back(folder.folder);
  // The names are in the same order as the folders, so the index that comes back fits both lists.
  // The result refers into the caller's vector, and it may be a folder without the set, which is
  // why Missing asks HoldsSet again.
  const size_t picked = glyph::PickGlyphFolder(order, [&](const std::string& name) {
    for (const SearchedFolder& folder : folders) {
      if (folder.folder == name) return HoldsSet(folder, set);
    }
    return false;
  });
  return folders[picked];
}

int Missing(const std::vector<std::string>& operands, const console::DateTime&, std::ostream& out,
            std::ostream& err) {
  const std::string& dir = operands[0];
  std::vector<PhraseEntry> phrases;
  std::string error;
  if (!ReadPhrases(dir, &phrases, &error)) {
    err << "glyphfont: " << error << "\n";
    return kExitError;
  }
  std::vector<SearchedFolder> folders;
  if (!SearchGlyphFolders(dir, &folders, err, &error)) {
    err << "glyphfont: " << error << "\n";
    return kExitError;
  }
  // Said but not treated as an error, unlike in Sets: the check goes on with no keys at all, and
  // the exit code still depends on the problems found.
  if (std::none_of(folders.begin(), folders.end(),
                   [](const SearchedFolder& f) { return f.has_glyph_files; })) {
    err << "glyphfont: no glyph files in " << dir << ": no glyph exists\n";
  }
  // Each set's glyphs from the folder the zoom takes them from, said once per set.
  std::set<std::string> key_set, sets_said;
  for (const PhraseEntry& entry : phrases) {
    if (!sets_said.insert(entry.set_name).second) continue;
    const SearchedFolder& folder = FolderOfSet(folders, entry.set_name);
    if (!HoldsSet(folder, entry.set_name)) continue;
    err << "glyphfont: set \"" << entry.set_name << "\" from " << folder.folder << "\n";
    // Keys of several folders can share one collection because each set is taken from a single
    // folder. A character absent there is not filled in from a later folder that has the same set.
    for (const std::string& key : folder.keys) {
      if (key.compare(0, entry.set_name.size(), entry.set_name) == 0) key_set.insert(key);
    }
  }
  const std::vector<PhraseProblem> problems = FindMissing(phrases, key_set, dir);
  for (const PhraseProblem& problem : problems) out << DescribeProblem(problem) << "\n";
  return problems.empty() ? kExitOk : kExitProblems;
}

int Phrases(const std::vector<std::string>& operands, const console::DateTime& now,
            std::ostream& out, std::ostream& err) {
  int fd = -1;
  std::string name, error;
  if (!OpenInput(operands[0], &fd, &name, err)) return kExitError;
  PhraseReader reader = PhraseReaderOf(fd, operands[0]);
  // A source that is none is refused before the folder is looked at.
  size_t added = 0;
  // The second call runs only if the first accepts the source. AddPhrases then pulls one phrase at
  // a time through the callback, so the descriptor has to stay open until it returns; either call
  // leaves its reason in error.
  const bool done = StartPhrases(reader, &error) && AddPhrases(
                                                        operands[1],
                                                        [&](PhraseEntry* entry, std::string* why) {
                                                          return NextPhrase(reader, entry, why);
                                                        },
                                                        now, &added, &error);
  CloseInput(fd);
  if (!done) {
    err << "glyphfont: " << error << "\n";
    return kExitError;
  }
  err << "wrote " << added << " phrases to " << operands[1] << "\n";
  return kExitOk;
}

int Sets(const std::vector<std::string>& operands, const console::DateTime&, std::ostream& out,
         std::ostream& err) {
  const std::string& dir = operands[0];
  std::vector<SearchedFolder> folders;
  std::string error;
  if (!SearchGlyphFolders(dir, &folders, err, &error)) {
    err << "glyphfont: " << error << "\n";
    return kExitError;
  }
  if (std::none_of(folders.begin(), folders.end(),
                   [](const SearchedFolder& f) { return f.has_glyph_files; })) {
    // Called for its message alone; the result is not looked at.
    ReadGlyphKeys(dir, &folders[0].keys, &error);  // says why there are none
    err << "glyphfont: " << error << "\n";
    return kExitError;
  }
  // Every set a zoom from `dir` can draw, from the first folder holding it, folder by folder.
  // Keys come in key order, so each set's keys stand together; a character given twice is one
  // glyph (the zoom finds the first).
  std::set<std::string> listed;
  for (const SearchedFolder& folder : folders) {
    std::vector<std::pair<std::string, std::set<char>>> sets;
    for (const std::string& key : folder.keys) {
      const std::string set = key.substr(0, kSetNameLength);
      // Skips a set that an earlier folder has already given, the same first-folder rule that
      // FolderOfSet applies for Missing.
      if (listed.count(set)) continue;
      if (sets.empty() || sets.back().first != set) sets.push_back({set, {}});
      sets.back().second.insert(key[kSetNameLength]);
    }
    for (const auto& [set, characters] : sets) {
      // Marked only after all the folder's keys are gathered. Marked in the loop above, a set
      // would be skipped from its second key on and counted as one glyph.
      listed.insert(set);
      out << "\"" << set << "\" " << characters.size() << " glyphs from " << folder.folder
          << (characters.count(' ') ? "" : " (no blank: every zoom with it ends in an error)")
          << "\n";
    }
  }
  if (listed.empty()) err << "glyphfont: the glyph files in " << dir << " hold no glyph\n";
  return kExitOk;
}

int ExportPhrases(const std::vector<std::string>& operands, const console::DateTime&,
                  std::ostream& out, std::ostream& err) {
  std::vector<PhraseEntry> phrases;
  std::string text, error;
  // Reading and formatting both finish before WriteFile empties the target, so a phrase that
  // cannot be written leaves an existing file as it was.
  if (!ReadPhrases(operands[0], &phrases, &error) || !WritePhraseSource(phrases, &text, &error)) {
    err << "glyphfont: " << error << "\n";
    return kExitError;
  }
  if (!WriteFile(operands[1], text, out, err)) return kExitError;
  err << "wrote " << phrases.size() << " phrases to " << operands[1] << "\n";
  return kExitOk;
}

// The first matching row wins, so "phrases --export" has to stand before "phrases". The other way
// round, "phrases --export DIR FILE" would match the plain name, count three operands instead of
// two and end in a usage message. The overview lists the rows in this order too.
const Subcommand kSubcommands[] = {
    {"compile", 3, "compile FONT DIR SET",
     "Compiles the glyph font source FONT (the text format of the bundled block.font, told in\n"
     "glyphfont(1)) into the glyph files in DIR under the character-set name SET. Files that\n"
     "exist are added to; when none exists all three are made. A glyph whose set and\n"
     "character are there already refuses the whole compile: nothing is written.\n",
     Compile},
    {"import", 3, "import FONT DIR SET",
     "Imports the FIGlet (.flf) or TOIlet (.tlf) font FONT, zipped or not, as character set\n"
     "SET of the glyph files in DIR. Every character becomes a glyph centred in 15 cells (cut\n"
     "when wider), its baseline on row 7; the hardblank becomes a blank. Code-tagged\n"
     "characters that code page 437 has are included. A Linux console font (PSF 1 or 2,\n"
     "gzipped or not) gives each code page 437 character the glyph of its Unicode character,\n"
     "each dot 16 / width columns wide (two for 8 dots, the eighth one cut to one), centred,\n"
     "its last row on row 8. A font taller than 9 rows, a damaged font and a glyph already\n"
     "there are errors, and nothing is written.\n",
     Import},
    {"export", 3, "export DIR SET OUT.flf",
     "Writes character set SET of the glyph files in DIR as the FIGlet font OUT.flf, which\n"
     "figlet and toilet can use: height 9, baseline 7, every glyph 15 cells wide, characters\n"
     "outside 32..126 as code-tagged characters under their Unicode codes.\n",
     Export},
    {"missing", 1, "missing DIR",
     "For each phrase of TELVARIN.DAT in DIR, lists the characters its zoom looks up (the\n"
     "closing blank included) that have no glyph in its character set, each by its code and\n"
     "itself (\"130 é\"), says so when the set has no glyph at all, and names phrase files\n"
     "that cannot be read: one line per phrase. Exit code 0 when there is none, 1 when some.\n"
     "Glyphs are looked for as the zoom looks: set by set, in the glyph files of DIR, then of\n"
     "the folder TELVARIN_GLYPHS names, then the installed ones, the first holding a glyph of\n"
     "the set; standard error names the folder each set comes from.\n",
     Missing},
    {"phrases --export", 2, "phrases --export DIR FILE",
     "Writes the phrases of TELVARIN.DAT in DIR to FILE as a phrase source, in phrase-number\n"
     "order, which \"glyphfont phrases\" loads again into the same records (the date and time\n"
     "aside). Each field's trailing blanks are left out. A phrase that a line cannot hold (a\n"
     "bar in a field before the phrase, a number beginning with \"#\", a byte 0) refuses the\n"
     "export: nothing is written.\n",
     ExportPhrases},
    {"phrases", 2, "phrases FILE DIR",
     "Adds the phrases of the phrase source FILE (the format of the bundled phrases.txt, told\n"
     "in glyphfont(1)) to TELVARIN.DAT, TELVARIN.I3 and TELVARIN.I7 in DIR, making the files\n"
     "when none exists. A phrase number that is there already, or given twice, refuses the\n"
     "whole file: nothing is written.\n",
     Phrases},
    {"sets", 1, "sets DIR",
     "Lists the character sets a zoom in DIR can draw, found as missing finds them (a set once,\n"
     "from the first folder holding it), in key order folder by folder, each with the number of\n"
     "its glyphs and its folder, and says of a set without a glyph for the blank that every\n"
     "zoom with it ends in \"Error Finding Letter\".\n",
     Sets},
};

// How many of `args` name `sub` (a name is a word, or a word and an option such as
// "phrases --export"); 0 when they name another.
size_t NameWords(const Subcommand& sub, const std::vector<std::string>& args) {
  // Needs at least one argument. For "phrases --export DIR FILE" the space is at index 7, both
  // halves match and the result is 2, so the operands start at DIR. A one-word name looks at the
  // first argument alone.
  const std::string_view name = sub.name;
  const size_t space = name.find(' ');
  if (space == std::string_view::npos) return args[0] == name ? 1 : 0;
  return args.size() >= 2 && args[0] == name.substr(0, space) && args[1] == name.substr(space + 1)
             ? 2
             : 0;
}

// The bare word counts as well, also as the first operand, so a folder called "help" has to be
// given as "./help".
bool IsHelp(const std::string& arg) {
  return arg == "--help" || arg == "-h" || arg == "help";
}

bool IsVersion(const std::string& arg) {
  return arg == "--version" || arg == "-V";
}

// The caller picks the stream: out when help was asked for, err when the command line could not be
// used.
void Overview(std::ostream& out) {
  out << kOverview;
  for (const Subcommand& sub : kSubcommands) out << "  glyphfont " << sub.synopsis << "\n";
}

}  // namespace

int RunGlyphfont(const std::vector<std::string>& args, const console::DateTime& now,
                 std::ostream& out, std::ostream& err) {
  // Comes first because everything below, NameWords included, reads args[0].
  if (args.empty()) {
    Overview(err);
    return kExitError;
  }
  if (IsHelp(args[0])) {
    Overview(out);
    return kExitOk;
  }
  if (IsVersion(args[0])) {
    out << "glyphfont " << kProjectVersion << "\n";
    return kExitOk;
  }
  for (const Subcommand& sub : kSubcommands) {
    const size_t words = NameWords(sub, args);
    if (words == 0) continue;
    const std::vector<std::string> operands(args.begin() + words, args.end());
    // Tested before the operand count, or "compile --help" would be refused for having one operand
    // instead of three.
    if (!operands.empty() && IsHelp(operands[0])) {
      out << "usage: glyphfont " << sub.synopsis << "\n\n" << sub.help;
      return kExitOk;
    }
    if (static_cast<int>(operands.size()) != sub.operands) {
      err << "usage: glyphfont " << sub.synopsis << "\n";
      return kExitError;
    }
    return sub.run(operands, now, out, err);
  }
  err << "glyphfont: unknown subcommand \"" << args[0] << "\"\n\n";
  Overview(err);
  return kExitError;
}

}  // namespace glyphfont
