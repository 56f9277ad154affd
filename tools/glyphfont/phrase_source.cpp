/*
 * Turns phrases into lines of bar-separated text and back. A PhraseReader carries the reading
 * state from call to call, so StartPhrases has to take the first line before NextPhrase is called
 * for the rest. Both get their lines from NextLine, which refills the block from the descriptor
 * when the unread text runs out and keeps the line count that messages use. ParsePhraseSource
 * makes the same calls over text in memory, and WritePhraseSource builds such a text from entries.
 */
#include "tools/glyphfont/phrase_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/charset.h"
#include "tools/glyphfont/codepage.h"

namespace glyphfont {
namespace {

constexpr std::string_view kMagic = "glyphfont phrases 1";

bool Fail(std::string* error, size_t line_index, const std::string& what) {
  *error = "line " + std::to_string(line_index + 1) + ": " + what;
  return false;
}

// A fault of the source's line `line_index`, named as the reader names the source.
bool FailAt(const PhraseReader& reader, std::string* error, size_t line_index,
            const std::string& what) {
  Fail(error, line_index, what);
  if (!reader.name.empty()) *error = reader.name + ": " + *error;
  return false;
}

// The next line of the source, its LF (and a CR before it) left out: false at the source's
// end, or with `error` set when the descriptor cannot be read.
bool NextLine(PhraseReader& reader, std::string_view* line, bool* read_failed, std::string* error) {
  *read_failed = false;
  // The line is handed back as a view, into the unread text when it lies there whole, else into
  // reader.line. The next call may overwrite what it points to, so a caller must be done with one
  // line before asking for another.
  reader.line.clear();
  reader.line_cut = false;
  bool gathered = false;  // bytes of this line came from an earlier block
  const auto gather = [&](std::string_view part) {
    // The subtraction cannot wrap, since no append takes the line past the limit. With 65530 bytes
    // held, room is 6: a part of 10 bytes adds 6 and sets line_cut. The dropped bytes are still
    // consumed up to the LF, so the next line starts in the right place.
    const size_t room = kMaxSourceLine - reader.line.size();  // the line is never longer
    if (part.size() > room) reader.line_cut = true;
    reader.line.append(part.substr(0, room));
    gathered = true;
  };
  for (;;) {
    const size_t lf = reader.text.find('\n');
    if (lf != std::string_view::npos) {
      if (gathered || lf > kMaxSourceLine) {
        gather(reader.text.substr(0, lf));
        *line = reader.line;
      } else {
        *line = reader.text.substr(0, lf);
      }
      reader.text.remove_prefix(lf + 1);
      break;
    }
    gather(reader.text);
    // The view is dropped before the read overwrites the block under it. After EINTR the loop
    // comes round with empty text, so nothing is gathered twice.
    reader.text = {};
    if (!reader.at_end && reader.fd >= 0) {
      reader.block.resize(kSourceBlock);
      const ssize_t n = read(reader.fd, reader.block.data(), reader.block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = "cannot read " + reader.name + ": " + std::strerror(errno);
        *read_failed = true;
        return false;
      }
      if (n > 0) {
        reader.text = std::string_view(reader.block.data(), static_cast<size_t>(n));
        continue;
      }
    }
    // Once set, later calls do not read the descriptor again. A last line without an LF still
    // counts: "a\nb" gives two lines, and so does "a\nb\n".
    reader.at_end = true;
    if (reader.line.empty() && !reader.line_cut) return false;  // no bytes after the last LF
    *line = reader.line;
    break;
  }
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  ++reader.lines;
  return true;
}

// One phrase line (not the first, not empty, not a comment): true with `entry`, or false with
// `error` saying what is wrong with it.
bool ParsePhraseLine(std::string_view line, PhraseEntry* entry, std::string* error) {
  // Read as the zoom reads a phrase file's line; a character the page lacks is refused here
  // rather than stored as the "?" the zoom would show.
  std::u32string lacking;
  const std::string bytes = console::Cp437OfTextLine(line, line.size(), &lacking);
  if (!lacking.empty()) {
    *error = DescribeUnicode(lacking[0]) + " is not in code page 437";
    return false;
  }
  std::string fields[6];
  size_t from = 0;
  for (int i = 0; i < 5; ++i) {
    const size_t bar = bytes.find('|', from);
    if (bar == std::string::npos) {
      *error = "a phrase is NUMBER|SPEED|THRU|NEXT|SET|PHRASE";
      return false;
    }
    fields[i] = bytes.substr(from, bar - from);
    from = bar + 1;
  }
  // Five bars are behind `from` here, so "1|5|2|3|A|x|y" leaves "x|y" as the phrase.
  fields[5] = bytes.substr(from);
  const struct {
    const char* name;
    size_t length;
  } limits[] = {{"number", 9}, {"speed", 2}, {"thru", 9}, {"next", 9}, {"set", 9}, {"phrase", 40}};
  // The sizes count code page 437 bytes, one a character, not the UTF-8 bytes of the source. Only
  // excess is refused: a short or empty field passes, and no padding is added here.
  for (int i = 0; i < 6; ++i) {
    if (fields[i].size() > limits[i].length) {
      *error = std::string("the ") + limits[i].name + " is longer than " +
               std::to_string(limits[i].length) + " characters";
      return false;
    }
  }
  *entry = {fields[0], fields[5], fields[4], fields[1], fields[2], fields[3]};
  return true;
}

}  // namespace

PhraseReader PhraseReaderOf(int fd, std::string_view name) {
  PhraseReader reader;
  reader.fd = fd;
  reader.name = std::string(name);
  return reader;
}

PhraseReader PhraseReaderOfText(std::string_view text) {
  PhraseReader reader;
  reader.text = text;
  reader.at_end = true;
  return reader;
}

bool StartPhrases(PhraseReader& reader, std::string* error) {
  std::string_view line;
  bool read_failed = false;
  if (!NextLine(reader, &line, &read_failed, error)) {
    // A read failure keeps the message NextLine has set, which FailAt would replace.
    return read_failed ? false : FailAt(reader, error, 0, "not a phrase source (empty)");
  }
  if (line != kMagic || reader.line_cut) {
    return FailAt(reader, error, 0,
                  "not a phrase source (the first line must be \"glyphfont phrases 1\")");
  }
  return true;
}

int NextPhrase(PhraseReader& reader, PhraseEntry* entry, std::string* error) {
  std::string_view line;
  bool read_failed = false;
  while (NextLine(reader, &line, &read_failed, error)) {
    // This comes before the line_cut test, so an overlong comment is skipped and not refused.
    if (line.empty() || line.front() == '#') continue;
    std::string what;
    if (reader.line_cut) {
      what = "longer than " + std::to_string(kMaxSourceLine) + " bytes, which no phrase is";
    } else if (ParsePhraseLine(line, entry, &what)) {
      return 1;
    }
    // NextLine has already counted this line, hence the 1 taken off to get its index.
    FailAt(reader, error, reader.lines - 1, what);
    return -1;
  }
  return read_failed ? -1 : 0;
}

bool ParsePhraseSource(std::string_view text, std::vector<PhraseEntry>* phrases,
                       std::string* error) {
  phrases->clear();
  PhraseReader reader = PhraseReaderOfText(text);
  if (!StartPhrases(reader, error)) return false;
  PhraseEntry entry;
  int got = 0;
  while ((got = NextPhrase(reader, &entry, error)) > 0) phrases->push_back(std::move(entry));
  // After a fault `phrases` still holds the entries read before it, so only the return value tells
  // whether the list is whole.
  return got == 0;
}

bool WritePhraseSource(const std::vector<PhraseEntry>& phrases, std::string* text,
                       std::string* error) {
  text->assign(kMagic);
  text->push_back('\n');
  for (const PhraseEntry& entry : phrases) {
    const std::string* fields[] = {&entry.number, &entry.speed,    &entry.thru,
                                   &entry.next,   &entry.set_name, &entry.phrase};
    const std::string refused = "phrase \"" + entry.number + "\" cannot be written as text: ";
    if (!entry.number.empty() && entry.number[0] == '#') {
      *error = refused + "its number begins with \"#\"";
      return false;
    }
    std::string line;
    for (size_t i = 0; i < std::size(fields); ++i) {
      std::string field = *fields[i];
      field.erase(field.find_last_not_of(' ') + 1);  // npos + 1 == 0: all blanks go
      if (i + 1 < std::size(fields) && field.find('|') != std::string::npos) {
        *error = refused + "a bar in a field before the phrase";
        return false;
      }
      if (field.find('\0') != std::string::npos) {
        *error = refused + "it holds a byte 0";
        return false;
      }
      for (char byte : field) AppendUtf8(line, UnicodeOfCp437(static_cast<uint8_t>(byte)));
      // The five bars are written even when every field is blank: such an entry becomes "|||||",
      // which NextPhrase does not skip as an empty line.
      if (i + 1 < std::size(fields)) line.push_back('|');
    }
    *text += line + "\n";
  }
  return true;
}

}  // namespace glyphfont
