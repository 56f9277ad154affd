// Writes the seed inputs of the fuzz targets: small valid files made by the code under test.
//
//   make_seeds FOLDER
//
// FOLDER/keyed_files/: a record file and an index file made by the keyed layer (keyed_input.h),
// with trees of 0, 1, 25, 50, 51 and some 1,400 entries (three levels), duplicate keys, freed
// slots, both key policies and several key lengths and record sizes, each followed by a
// script of commands. FOLDER/glyph_font/: FIGlet and TOIlet fonts written by glyphfont's
// export of the bundled block font, zipped stored and deflated, a small hand-made font with
// German and code-tagged characters, small console fonts (PSF 1 with a table and a sequence,
// PSF 1 without a table gzipped, PSF 2 of 12 x 9 dots), and the block font's source.
// FOLDER/phrase_text/: phrase files. FOLDER/load_file/: load files of both programs.
//
// The output is the same on every run, so the committed seeds can be made again.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "forms/form.h"
#include "fuzz/keyed_input.h"
#include "glyph/glyph_form.h"
#include "keyed/keyed.h"
#include "phrase/phrase_form.h"
#include "tests/tools/glyphfont/test_support.h"
#include "tools/glyphfont/figlet.h"
#include "tools/glyphfont/font_source.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

struct KeyedSeed {
  const char* name;
  int key_length;
  bool duplicates;
  uint16_t record_size;
  int entries;
  int distinct_keys;  // keys cycle through this many values: fewer than entries makes duplicates
  int erased;         // entries removed again (and their records erased) at the end
};

// Command bytes of the fuzz target (keyed_files_fuzz.cpp): step, look up, add, delete, update,
// flush, reopen, each with the operands it reads.
std::string CommandScript(int variant) {
  const char reuse = static_cast<char>(0x80);  // "the key variable as it is"
  std::string s;
  s += std::string{0, 0, 1, 1};           // step forward twice, back twice
  s += std::string{2, 3, 'b', '0', '1'};  // get "b01"
  s += std::string{0, 1};                 // browse on from it
  s += std::string{4, 3, 'n', 'e', 'w', static_cast<char>(variant)};  // add "new"
  s += std::string{2, reuse};                                         // get it back
  s += std::string{6, reuse, 9, 2, 'u', 'p'};                         // update it to "up"
  s += std::string{3, 1, 'k'};                                        // nearest to "k"
  s += std::string{5, reuse};                                         // delete what it found
  s += std::string{11, 0, 1};                                         // reopen, browse
  s += std::string{9, static_cast<char>(variant), 10};                // read a slot, flush
  return s;
}

// The i-th key: its first byte varies too, so that one-byte keys differ.
std::string KeyOf(int i, int distinct) {
  const int k = i % distinct;
  char key[16];
  std::snprintf(key, sizeof key, "%c%02d", static_cast<char>('a' + k % 26), k);
  return key;
}

std::string MakeKeyedSeed(const KeyedSeed& seed, int variant) {
  keyed::Kit kit;
  keyed::KitInit(kit);
  keyed::DataFile data;
  keyed::IndexFile index;
  std::remove("SEED.DAT");
  std::remove("SEED.IX");
  keyed::DataCreate(kit, data, "SEED.DAT", seed.record_size);
  keyed::IndexCreate(kit, index, "SEED.IX", static_cast<uint8_t>(seed.key_length), seed.duplicates);
  std::vector<uint8_t> record(seed.record_size);
  std::vector<std::pair<int32_t, std::string>> added;
  for (int i = 0; i < seed.entries; ++i) {
    for (size_t b = 0; b < record.size(); ++b) record[b] = static_cast<uint8_t>('a' + (i + b) % 26);
    int32_t number = 0;
    keyed::DataAppend(kit, data, number, record.data());
    std::string key = KeyOf(i, seed.distinct_keys);
    keyed::IndexInsert(kit, index, number, key);
    added.emplace_back(number, key);
  }
  for (int i = 0; i < seed.erased; ++i) {
    auto [number, key] = added[(i * 7) % added.size()];
    keyed::IndexRemove(kit, index, number, key);
    keyed::DataErase(kit, data, number);
  }
  keyed::IndexClose(kit, index);
  keyed::DataClose(kit, data);
  keyed::KitRelease(kit);
  if (kit.halted) {
    std::fprintf(stderr, "make_seeds: the layer failed on seed %s\n", seed.name);
    std::exit(1);
  }
  return fuzz::JoinKeyedInput(seed.key_length, seed.duplicates, seed.record_size,
                              ReadFile("SEED.DAT"), ReadFile("SEED.IX"), CommandScript(variant));
}

const KeyedSeed kKeyedSeeds[] = {
    {"empty", 9, true, 32, 0, 1, 0},
    {"one", 9, true, 32, 1, 1, 0},
    {"half_page", 10, true, 183, 25, 25, 0},
    {"full_page", 9, true, 32, 50, 50, 0},
    {"split", 9, true, 32, 51, 51, 0},
    {"split_unique", 9, false, 32, 51, 51, 0},
    {"duplicates", 1, true, 14, 60, 3, 0},
    {"freed_slot", 9, true, 32, 26, 26, 1},
    {"merged", 9, true, 32, 51, 51, 2},
    {"long_keys", 40, true, 900, 30, 30, 3},
    {"three_levels", 1, true, 14, 1400, 1400, 0},
};

void MakeFontSeeds(const std::string& folder, const std::string& fonts_dir) {
  const std::string source = ReadFile(fonts_dir + "/block.font");
  glyphfont::GlyphFont block;
  std::string error;
  if (!glyphfont::ParseFontSource(source, &block, &error)) {
    std::fprintf(stderr, "make_seeds: block.font: %s\n", error.c_str());
    std::exit(1);
  }
  // A few characters only: seeds stay small, and every part of the format is there (é and ░
  // as code-tagged characters, Ä as a German one).
  glyphfont::GlyphFont some;
  for (const auto& [character, picture] : block.glyphs) {
    if (character == ' ' || character == 'A' || character == 'g' || character == '7' ||
        character == 130 || character == 142 || character == 176)
      some.glyphs[character] = picture;
  }
  int left_out = 0;
  const std::string flf = glyphfont::WriteFiglet(some, "BLOCK", &left_out);
  WriteFile(folder + "/block.flf", flf);
  WriteFile(folder + "/block.tlf", "tlf2a" + flf.substr(5));
  WriteFile(folder + "/block_stored.zip", glyphfont_test::MakeZip("block.flf", flf, false));
  WriteFile(folder + "/block_deflated.zip",
            glyphfont_test::MakeZip("block.flf", flf, true, /*descriptor=*/true));
  WriteFile(folder + "/block.font", source);
  // A small font of two rows: comments, German characters, a hexadecimal, an octal and a
  // negative code tag.
  std::string tail;
  for (const char* german : {"A:", "O:", "U:", "a:", "o:", "u:", "ss"})
    tail += std::string(german) + "@\n" + german + "@@\n";
  tail += "0x2302 house\n^@\n^@@\n0251 copyright\n(c)@\n(c)@@\n-5 skipped\nx@\nx@@\n";
  const std::map<int, std::vector<uint16_t>> table = {
      {32, {0x20, 0xA0}},
      {65, {0x41, 0x391}},
      {130, {0xE9, glyphfont_test::kPsfSequences, 0x65, 0x301}}};
  const std::map<int, std::vector<uint8_t>> bitmaps = {
      {65, {0x18, 0x24, 0x42, 0x7E, 0x42, 0x42}},
      {130, {0x0C, 0x10, 0x3C, 0x42, 0x7E, 0x40, 0x3C}}};
  WriteFile(folder + "/table.psf", glyphfont_test::MakePsf1(8, bitmaps, &table));
  WriteFile(folder + "/plain.psf.gz",
            glyphfont_test::Gzip(glyphfont_test::MakePsf1(6, bitmaps, nullptr)));
  WriteFile(folder + "/wide.psf", glyphfont_test::MakePsf2(12, 9, {{}, {0xFFF, 0x801, 0x801}},
                                                           {" ",
                                                            "A\xCE\x91\xFE"
                                                            "A\xCC\x81"}));
  WriteFile(folder + "/small.flf",
            glyphfont_test::MakeFont("flf2a$ 2 1 6 -1 1 0 0 3", 2, {{'A', {"/\\", "/\\"}}}, tail,
                                     {"a comment"}));
}

// Phrase files: every kind of line end, Ctrl-Z, a line past 255 characters, trailing blanks,
// UTF-8 lines and code page 437 ones.
void MakePhraseTextSeeds(const std::string& folder) {
  WriteFile(folder + "/crlf.txt", "HELLO\r\nWORLD\r\n");
  WriteFile(folder + "/mixed.txt",
            "ONE\nTWO\rTHREE\r\n\nFIVE  \x1A"
            "AFTER");
  WriteFile(folder + "/long.txt", std::string(300, 'L') + "\nSHORT");
  WriteFile(folder + "/empty.txt", "");
  // UTF-8 (a character code page 437 lacks among them), then code page 437 bytes.
  WriteFile(folder + "/utf8.txt", "\xC3\x87\x61 co\xC3\xBBte 5 \xE2\x82\xAC\r\n\x80\x9C\r\n");
}

// A blank record of `table` with `texts` set into its fields.
std::string RecordOf(const forms::FormTable& table, int record_size,
                     const std::vector<std::pair<int, std::string>>& texts) {
  std::vector<uint8_t> record(record_size, ' ');
  record[0] = record[1] = record[2] = record[3] = 0;
  for (const auto& [field, text] : texts) forms::SetFieldText(table, record.data(), field, text);
  return std::string(record.begin(), record.end());
}

// Load files: the first byte picks the program (1 KESTOVA, 0 TELVARIN), then the blocks.
void MakeLoadFileSeeds(const std::string& folder) {
  std::string glyphs = "\x01";
  for (const char* ch : {"A", "B", "A"}) {
    glyphs += RecordOf(glyph::kGlyphForm, glyph::kRecordSize,
                       {{glyph::kCharacterSetField, "BLOCK"},
                        {glyph::kCharacterField, ch},
                        {glyph::kFirstGridRowField, " ## ##  "}});
  }
  WriteFile(folder + "/kestova.lod", glyphs);
  WriteFile(folder + "/kestova_remainder.lod", glyphs + "tail");
  std::string phrases = std::string(1, '\0');
  for (const char* number : {"1", "2", "2"}) {
    phrases += RecordOf(phrase::kPhraseForm, phrase::kRecordSize,
                        {{phrase::kPhraseNumberField, number},
                         {phrase::kSpeedField, "3"},
                         {phrase::kPhraseField, std::string("PHRASE ") + number},
                         {phrase::kCharacterSetField, "BLOCK"}});
  }
  WriteFile(folder + "/telvarin.lod", phrases);
}

// Logs for log_recovery_fuzz.cpp: the files' byte, then frames (a kind byte, a file number
// byte and what the kind takes). A sound command on the record file; the same naming a file
// beside the folder; the same with a byte changed in its image and then a second command.
void MakeLogSeeds(const std::string& folder) {
  const std::string name_own = std::string("\x00\x00\x06", 3);                // FUZZ.DAT is file 0
  const std::string name_beside = std::string("\x00\x00\x00", 3);             // "../beside.txt"
  const std::string image = std::string("\x02\x00\x00\x00\x40\x00", 6);       // 64 bytes at 0
  const std::string commit = std::string("\x05\x00\x00\x01\x01\x00\x00", 7);  // file 0: 64
  const std::string damage = std::string("\x07\x00\x40\x00\x01\x07", 6);      // a byte changed
  WriteFile(folder + "/sound.seed", "\x07" + name_own + image + commit);
  WriteFile(folder + "/beside.seed", "\x07" + name_beside + image + commit);
  WriteFile(folder + "/damaged.seed", "\x07" + name_own + image + commit + damage + image + commit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
  const std::filesystem::path keyed_folder = folder / "keyed_files";
  const std::filesystem::path font_folder = folder / "glyph_font";
  const std::filesystem::path text_folder = folder / "phrase_text";
  const std::filesystem::path load_folder = folder / "load_file";
  const std::filesystem::path log_folder = folder / "log_recovery";
  for (const auto& f : {keyed_folder, font_folder, text_folder, load_folder, log_folder})
    std::filesystem::create_directories(f);

  const std::string work = std::filesystem::temp_directory_path() / "make_seeds_XXXXXX";
  std::string pattern = work;
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) return 1;
  int variant = 0;
  for (const KeyedSeed& seed : kKeyedSeeds)
    WriteFile(keyed_folder / (std::string(seed.name) + ".seed"), MakeKeyedSeed(seed, variant++));
  MakeFontSeeds(font_folder, FUZZ_FONTS_DIR);
  MakePhraseTextSeeds(text_folder);
  MakeLoadFileSeeds(load_folder);
  MakeLogSeeds(log_folder);
  std::filesystem::current_path(folder);
  std::filesystem::remove_all(pattern);
  return 0;
}
