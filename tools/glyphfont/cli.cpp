#include "tools/glyphfont/cli.h"

#include <fstream>
#include <set>
#include <sstream>

#include "project_version.h"
#include "tools/glyphfont/figlet.h"
#include "tools/glyphfont/font_source.h"
#include "tools/glyphfont/glyph_files.h"
#include "tools/glyphfont/keyed_session.h"
#include "tools/glyphfont/missing.h"
#include "tools/glyphfont/phrase_files.h"
#include "tools/glyphfont/phrase_source.h"

namespace glyphfont {
namespace {

struct Subcommand {
  const char* name;
  int operands;
  const char* synopsis;
  const char* help;
  int (*run)(const std::vector<std::string>& operands, const console::DateTime& now,
             std::ostream& out, std::ostream& err);
};

constexpr char kOverview[] =
    "glyphfont: make and check the glyph files KESTOVA keeps and TELVARIN zooms with\n"
    "\n"
    "The glyph files are KESTOVA.DAT, KESTOVA.I3 and KESTOVA.I4 in a folder. A character set is\n"
    "named by up to 9 characters (blank-padded); every glyph is 9 rows of 15 cells. The phrase\n"
    "files are TELVARIN.DAT, TELVARIN.I3 and TELVARIN.I7.\n"
    "\n"
    "Exit codes: 0 done, 1 problems found (missing), 2 a usage or file error (nothing written).\n"
    "Run \"glyphfont SUBCOMMAND --help\" for one subcommand.\n"
    "\n"
    "Subcommands:\n";

bool ReadFile(const std::string& path, std::string* bytes, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "glyphfont: cannot read " << path << "\n";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  *bytes = text.str();
  return true;
}

// The characters for a message, the first 24 of them and how many more.
std::string Listed(const std::vector<uint8_t>& characters) {
  constexpr size_t kShown = 24;
  std::string list;
  for (size_t i = 0; i < characters.size() && i < kShown; ++i) {
    list += (i ? " " : "") + DescribeCharacter(characters[i]);
  }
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
  if (!SetNameOf(given_set, &set, &error)) {
    err << "glyphfont: " << error << "\n";
    return kExitError;
  }
  CompileReport report;
  if (!CompileGlyphs(dir, set, font, now, &report, &error)) {
    err << "glyphfont: " << error << "\n";
    if (!report.duplicates.empty()) err << "  already there: " << Listed(report.duplicates) << "\n";
    return kExitError;
  }
  out << "wrote " << report.added << " glyphs of set \"" << set << "\" to " << dir
      << (report.created ? " (new glyph files)" : "") << "\n";
  if (!report.set_has_blank) {
    err << "glyphfont: warning: set \"" << set
        << "\" has no glyph for the blank; every zoom with it ends in \"Error Finding Letter\"\n";
  }
  return kExitOk;
}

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

int Import(const std::vector<std::string>& operands, const console::DateTime& now,
           std::ostream& out, std::ostream& err) {
  std::string bytes, error;
  if (!ReadFile(operands[0], &bytes, err)) return kExitError;
  GlyphFont font;
  ImportReport report;
  if (!ImportFiglet(bytes, &font, &report, &error)) {
    err << "glyphfont: " << operands[0] << ": " << error << "\n";
    return kExitError;
  }
  const int result = WriteSet(font, operands[1], operands[2], now, out, err);
  if (result != kExitOk) return result;
  auto note = [&](int count, const char* what) {
    if (count > 0) out << "  " << count << " " << what << "\n";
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
  const std::string flf = WriteFiglet(font, set, &left_out);
  std::ofstream file(operands[2], std::ios::binary | std::ios::trunc);
  file << flf;
  file.close();
  if (!file) {
    err << "glyphfont: cannot write " << operands[2] << "\n";
    return kExitError;
  }
  out << "wrote " << font.glyphs.size() - left_out << " glyphs of set \"" << set << "\" to "
      << operands[2] << "\n";
  if (left_out > 0) err << "glyphfont: warning: the glyph of code 0 has no FIGlet code; left out\n";
  return kExitOk;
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
  std::vector<std::string> keys;
  bool have_glyph_files = true;
  {
    KeyedSession session;
    if (!Enter(session, dir, &error)) {
      err << "glyphfont: " << error << "\n";
      return kExitError;
    }
    have_glyph_files =
        CheckHeader(kGlyphData, kGlyphRecordSize, &error) != HeaderCheck::kAbsent ||
        CheckHeader(kGlyphIndexByKey, keyed::PageSize(10), &error) != HeaderCheck::kAbsent;
  }
  if (have_glyph_files && !ReadGlyphKeys(dir, &keys, &error)) {
    err << "glyphfont: " << error << "\n";
    return kExitError;
  }
  if (!have_glyph_files) err << "glyphfont: no glyph files in " << dir << ": no glyph exists\n";
  const std::set<std::string> key_set(keys.begin(), keys.end());
  const std::vector<PhraseProblem> problems = FindMissing(phrases, key_set, dir);
  for (const PhraseProblem& problem : problems) out << DescribeProblem(problem) << "\n";
  return problems.empty() ? kExitOk : kExitProblems;
}

int Phrases(const std::vector<std::string>& operands, const console::DateTime& now,
            std::ostream& out, std::ostream& err) {
  std::string text, error;
  if (!ReadFile(operands[0], &text, err)) return kExitError;
  std::vector<PhraseEntry> phrases;
  if (!ParsePhraseSource(text, &phrases, &error)) {
    err << "glyphfont: " << operands[0] << ": " << error << "\n";
    return kExitError;
  }
  if (!AddPhrases(operands[1], phrases, now, &error)) {
    err << "glyphfont: " << error << "\n";
    return kExitError;
  }
  out << "wrote " << phrases.size() << " phrases to " << operands[1] << "\n";
  return kExitOk;
}

const Subcommand kSubcommands[] = {
    {"compile", 3, "compile FONT DIR SET",
     "Compiles the glyph font source FONT (the text format of fonts/, see block.font) into\n"
     "the glyph files in DIR under the character-set name SET. Files that exist are added to;\n"
     "when none exists all three are made. A glyph whose set and character are there already\n"
     "refuses the whole compile: nothing is written.\n",
     Compile},
    {"import", 3, "import FONT DIR SET",
     "Imports the FIGlet (.flf) or TOIlet (.tlf) font FONT, zipped or not, as character set\n"
     "SET of the glyph files in DIR. Every character becomes a glyph centred in 15 cells (cut\n"
     "when wider), its baseline on row 7; the hardblank becomes a blank. Code-tagged\n"
     "characters that code page 437 has are included. A font taller than 9 rows, a damaged\n"
     "font and a glyph already there are errors, and nothing is written.\n",
     Import},
    {"export", 3, "export DIR SET OUT.flf",
     "Writes character set SET of the glyph files in DIR as the FIGlet font OUT.flf, which\n"
     "figlet and toilet can use: height 9, baseline 7, every glyph 15 cells wide, characters\n"
     "outside 32..126 as code-tagged characters under their Unicode codes.\n",
     Export},
    {"missing", 1, "missing DIR",
     "For each phrase of TELVARIN.DAT in DIR, lists the characters its zoom looks up (the\n"
     "closing blank included) that have no glyph in its character set, and phrase files that\n"
     "cannot be read: one line per phrase. Exit code 0 when there is none, 1 when some.\n",
     Missing},
    {"phrases", 2, "phrases FILE DIR",
     "Adds the phrases of the phrase source FILE (see demo-data/phrases.txt) to TELVARIN.DAT,\n"
     "TELVARIN.I3 and TELVARIN.I7 in DIR, making the files when none exists. A phrase number\n"
     "that is there already, or given twice, refuses the whole file: nothing is written.\n",
     Phrases},
};

bool IsHelp(const std::string& arg) {
  return arg == "--help" || arg == "-h" || arg == "help";
}

void Overview(std::ostream& out) {
  out << kOverview;
  for (const Subcommand& sub : kSubcommands) out << "  glyphfont " << sub.synopsis << "\n";
}

}  // namespace

int RunGlyphfont(const std::vector<std::string>& args, const console::DateTime& now,
                 std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    Overview(err);
    return kExitError;
  }
  if (IsHelp(args[0])) {
    Overview(out);
    return kExitOk;
  }
  if (args[0] == "--version") {
    out << "glyphfont " << kProjectVersion << "\n";
    return kExitOk;
  }
  for (const Subcommand& sub : kSubcommands) {
    if (args[0] != sub.name) continue;
    const std::vector<std::string> operands(args.begin() + 1, args.end());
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
