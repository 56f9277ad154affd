// The phrase source that `glyphfont phrases` reads, the phrase files it writes, and the demo
// folder demo-data/make-demo builds with them.
#include "tools/glyphfont/phrase_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

#include "tests/tools/glyphfont/test_support.h"
#include "tools/glyphfont/cli.h"
#include "tools/keycheck/check.h"

namespace glyphfont {
namespace {

using glyphfont_test::ReadBytes;
using glyphfont_test::ScratchDir;
using glyphfont_test::WriteBytes;

// A fixed time for the records built and added below, so their bytes do not depend on the clock.
const console::DateTime kWhen{2024, 3, 7, 14, 5, 9, 30};

// The CRLF after the header, the comment line and the empty line yield no entry, so just one
// phrase comes back.
TEST(PhraseSource, FieldsAreTakenAsWrittenAndPadded) {
  std::vector<PhraseEntry> phrases;
  std::string error;
  ASSERT_TRUE(
      ParsePhraseSource("glyphfont phrases 1\r\n# a comment\n\n"
                        " 12|5 |3|4|SET|a|b \xC3\xA9|c\n",
                        &phrases, &error))
      << error;
  ASSERT_EQ(phrases.size(), 1u);
  const PhraseEntry& p = phrases[0];
  EXPECT_EQ(p.number, " 12");  // padded when the record is built: a leading blank counts
  EXPECT_EQ(p.speed, "5 ");
  EXPECT_EQ(p.thru, "3");
  EXPECT_EQ(p.next, "4");
  EXPECT_EQ(p.set_name, "SET");
  EXPECT_EQ(p.phrase, "a|b \x82|c");  // bars after the fifth are the phrase's; e acute is 130

  // Each field checked here is a count byte and then the text, filled with blanks to its full
  // width. The count is that width, not the length typed: " 12" has 3 characters but is stored
  // behind a 9. A field starts where the one before it ends, so the 10 bytes of the number at 27
  // put the speed at 37.
  const std::vector<uint8_t> record = PhraseRecordOf(p, kWhen);
  const std::string bytes(record.begin(), record.end());
  EXPECT_EQ(bytes.substr(27, 10), "\x09 12      ");
  EXPECT_EQ(bytes.substr(37, 3),
            "\x02"
            "5 ");
  // The phrase has 7 characters, so 33 blanks fill it to 40. The literal is split because a hex
  // escape takes in every hex digit after it, and "\x28a" would be read as one escape.
  EXPECT_EQ(bytes.substr(60, 41),
            "\x28"
            "a|b \x82|c" +
                std::string(33, ' '));
  EXPECT_EQ(bytes.substr(101, 10), "\x09SET      ");
  // No field of the source gives this text; building the record supplies it. Only its first 40
  // characters are compared.
  EXPECT_EQ(bytes.substr(822, 41),
            "\x4D"
            "Depress F1 To Enable ZOOM  - ESC to Exit");

  const std::string head = "glyphfont phrases 1\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"glyphfont phrases 2\n", "line 1: not a phrase source"},
      {head + "1|01||2|BLOCK\n", "line 2: a phrase is NUMBER|SPEED|THRU|NEXT|SET|PHRASE"},
      {head + "1234567890|01|||S|x\n", "line 2: the number is longer than 9"},
      {head + "1|001|||S|x\n", "line 2: the speed is longer than 2"},
      {head + "1|01|||S|" + std::string(41, 'x') + "\n", "line 2: the phrase is longer than 40"},
      {head + "\n1|01|||S|\xE4\xB8\x80\n", "line 3: U+4E00 \xE4\xB8\x80 is not in code page 437"},
      {head + "1|01|||S|5 \xE2\x82\xAC\n", "line 2: U+20AC \xE2\x82\xAC is not in code page 437"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ParsePhraseSource(c.text, &phrases, &error)) << c.message;
    // Only the start of the error is compared, so more text may follow the message.
    EXPECT_EQ(error.substr(0, c.message.size()), c.message);
  }
}

// A line that is not UTF-8 is taken as code page 437 bytes, as TELVARIN reads a phrase file.
TEST(PhraseSource, ALineNotInUtf8IsTakenByteForByte) {
  std::vector<PhraseEntry> phrases;
  std::string error;
  // The choice is made line by line, so one source may mix both encodings. In the first line E1 is
  // followed by a plain "e", which no UTF-8 sequence allows, so its bytes are kept; the second is
  // converted to the same bytes. The "e" is written \x65 so that the escape before it does not
  // swallow it.
  ASSERT_TRUE(
      ParsePhraseSource("glyphfont phrases 1\n"
                        "1|01|||S|Stra\xE1\x65 \x9C\n"           // code page 437: ß, £
                        "2|01|||S|Stra\xC3\x9F\x65 \xC2\xA3\n",  // UTF-8
                        &phrases, &error))
      << error;
  ASSERT_EQ(phrases.size(), 2u);
  EXPECT_EQ(phrases[0].phrase, "Stra\xE1\x65 \x9C");
  EXPECT_EQ(phrases[1].phrase, phrases[0].phrase);
}

TEST(PhraseSource, AddingRefusesANumberThatIsThereAndWritesNothing) {
  ScratchDir dir;
  std::string error;
  // An entry is given as number, phrase and set first, unlike the order of a source line.
  ASSERT_TRUE(AddPhrases(dir.path, {{"1", "one", "S", "", "", ""}}, kWhen, &error)) << error;
  const std::string before = ReadBytes(dir / "TELVARIN.DAT") + ReadBytes(dir / "TELVARIN.I3") +
                             ReadBytes(dir / "TELVARIN.I7");
  // The new number 2 comes before the clashing 1, so adding entries one at a time would leave 2
  // behind; the comparison at the end shows that the whole batch is refused.
  EXPECT_FALSE(AddPhrases(
      dir.path, {{"2", "two", "S", "", "", ""}, {"1", "again", "S", "", "", ""}}, kWhen, &error));
  EXPECT_NE(error.find("\"1        \" is in"), std::string::npos) << error;
  // Here neither entry clashes with the files, only with the other one in the batch.
  EXPECT_FALSE(AddPhrases(dir.path, {{"3", "x", "S", "", "", ""}, {"3", "y", "S", "", "", ""}},
                          kWhen, &error));
  EXPECT_NE(error.find("given twice"), std::string::npos) << error;
  EXPECT_EQ(ReadBytes(dir / "TELVARIN.DAT") + ReadBytes(dir / "TELVARIN.I3") +
                ReadBytes(dir / "TELVARIN.I7"),
            before);
}

// A source read from a descriptor in blocks gives what the same text read whole gives, with
// lines across the blocks' edges; a line longer than any phrase's is refused (a comment is
// skipped however long), wherever it lies.
TEST(PhraseSource, ASourceReadInBlocksReadsAsTheWholeText) {
  ScratchDir dir;
  std::string text = "glyphfont phrases 1\r\n";
  for (int i = 0; text.size() < 3 * kSourceBlock; ++i) {
    text +=
        std::to_string(i) + "|01|||SET|phrase " + std::to_string(i * 7) + (i % 3 ? "\n" : "\r\n");
    if (i % 1000 == 0) text += "# a comment\n\n";
  }
  const std::string overlong(kMaxSourceLine + 1, 'x');
  const std::string edge = text.substr(0, text.rfind('\n', kSourceBlock - 10) + 1);  // whole lines
  const struct {
    std::string name;
    std::string text;
    std::string message;  // empty: read as ParsePhraseSource reads it
  } cases[] = {
      {"phrases over three blocks", text, ""},
      {"without a last LF", text + "9999999|01|||SET|last", ""},
      {"a long comment", text + "#" + overlong + "\n1|01|||S|x\n", ""},
      {"a long comment last", text + "#" + overlong, ""},
      {"a long line", "glyphfont phrases 1\n1|01|||S|x\n" + overlong + "\n", "line 3: longer than"},
      {"a long line over a block's edge", edge + "1|01|||S|" + overlong + "\n",
       "line " + std::to_string(std::count(edge.begin(), edge.end(), '\n') + 1) + ": longer than"},
      {"a long first line", "glyphfont phrases 1" + overlong + "\n", "line 1: not a phrase source"},
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "source.txt", c.text);
    const int fd = ::open((dir / "source.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    PhraseReader reader = PhraseReaderOf(fd, "source.txt");
    std::vector<PhraseEntry> streamed;
    std::string error;
    PhraseEntry entry;
    int got = StartPhrases(reader, &error) ? 1 : -1;
    while (got > 0 && (got = NextPhrase(reader, &entry, &error)) > 0) streamed.push_back(entry);
    ::close(fd);
    if (!c.message.empty()) {
      EXPECT_EQ(got, -1) << c.name;
      EXPECT_EQ(error.find("source.txt: " + c.message), 0u) << c.name << ": " << error;
      continue;
    }
    EXPECT_EQ(got, 0) << c.name << ": " << error;
    std::vector<PhraseEntry> whole;
    ASSERT_TRUE(ParsePhraseSource(c.text, &whole, &error)) << c.name << ": " << error;
    ASSERT_EQ(streamed.size(), whole.size()) << c.name;
    for (size_t i = 0; i < whole.size(); ++i) {
      ASSERT_EQ(std::tie(streamed[i].number, streamed[i].phrase, streamed[i].speed),
                std::tie(whole[i].number, whole[i].phrase, whole[i].speed))
          << c.name << ": phrase " << i;
    }
  }
}

// A load refused halfway, after more phrases than the log keeps in memory (so that some went
// to the files already), leaves the folder as it was: files made for it removed again, files
// that were there as they were, sound.
TEST(PhraseSource, ALoadRefusedHalfwayLeavesTheFolderAsItWas) {
  constexpr int kBefore = 6000;  // 5.4 MB of records: past the 4 MiB the log keeps in memory
  const struct {
    const char* name;
    bool existing;
    int fault;  // 0 a number given twice, 1 a number there already, 2 a bad line
  } cases[] = {
      {"given twice, new files", false, 0}, {"bad line, new files", false, 2},
      {"given twice, old files", true, 0},  {"there already, old files", true, 1},
      {"bad line, old files", true, 2},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string error;
    if (c.existing) {
      ASSERT_TRUE(AddPhrases(dir.path, {{"old", "one", "S", "", "", ""}}, kWhen, &error)) << error;
    }
    const std::string before = ReadBytes(dir / "TELVARIN.DAT") + ReadBytes(dir / "TELVARIN.I3") +
                               ReadBytes(dir / "TELVARIN.I7");
    int at = 0;
    const PhraseSupply next = [&](PhraseEntry* entry, std::string* why) {
      if (at < kBefore) {
        *entry = {std::to_string(++at), "phrase " + std::to_string(at), "S", "", "", ""};
        return 1;
      }
      if (c.fault == 2) {
        *why = "line 9: made up";
        return -1;
      }
      *entry = {c.fault == 0 ? "17" : "old", "again", "S", "", "", ""};
      return 1;
    };
    size_t added = 0;
    EXPECT_FALSE(AddPhrases(dir.path, next, kWhen, &added, &error)) << c.name;
    const char* expected[] = {"given twice", "already", "made up"};
    EXPECT_NE(error.find(expected[c.fault]), std::string::npos) << c.name << ": " << error;
    if (c.existing) {
      EXPECT_EQ(ReadBytes(dir / "TELVARIN.DAT") + ReadBytes(dir / "TELVARIN.I3") +
                    ReadBytes(dir / "TELVARIN.I7"),
                before)
          << c.name;
      EXPECT_EQ(keycheck::CheckProgramFiles(dir.path, keycheck::Program::kTelvarin),
                std::vector<std::string>{})
          << c.name;
    } else {
      for (const char* name : {"TELVARIN.DAT", "TELVARIN.I3", "TELVARIN.I7"})
        EXPECT_FALSE(glyphfont_test::Exists(dir / name)) << c.name << ": " << name;
    }
    EXPECT_EQ(ReadBytes(dir / "TELVARIN.LOG"), "") << c.name;  // emptied: nothing to recover
  }
}

TEST(DemoFolder, HoldsEveryKindOfPhraseAndEachZoomsToItsEnd) {
  ScratchDir dir;
  const std::string demo = dir / "demo";
  std::string out;
  ASSERT_EQ(
      glyphfont_test::Run(
          std::string(GLYPHFONT_DEMO_DATA_DIR "/make-demo ") + GLYPHFONT_PATH + " " + demo, &out),
      0)
      << out;
  EXPECT_EQ(out, "");  // `missing` found nothing
  EXPECT_EQ(keycheck::CheckProgramFiles(demo, keycheck::Program::kKestova),
            std::vector<std::string>{});
  EXPECT_EQ(keycheck::CheckProgramFiles(demo, keycheck::Program::kTelvarin),
            std::vector<std::string>{});
  std::vector<PhraseEntry> phrases;
  std::string error;
  ASSERT_TRUE(ReadPhrases(demo, &phrases, &error)) << error;
  // This must stop the test on a wrong count, since the lines below index up to 5.
  ASSERT_EQ(phrases.size(), 6u);
  EXPECT_EQ(phrases[0].number, "1        ");
  EXPECT_EQ(phrases[0].phrase.substr(0, 13), "Hello, World!");
  EXPECT_EQ(phrases[0].next, "2        ");  // a Next chain 1, 2, 3, 1
  EXPECT_EQ(phrases[2].phrase[0], '"');     // a file phrase, its file beside it
  EXPECT_EQ(phrases[3].thru, "5        ");  // a Thru range 4, 5
  EXPECT_EQ(phrases[5].phrase[0], '/');     // a slash phrase
  EXPECT_TRUE(glyphfont_test::Exists(demo + "/demo.txt"));

  // Run again on the folder it made, it keeps the files as they are.
  const std::string before = ReadBytes(demo + "/TELVARIN.DAT") + ReadBytes(demo + "/KESTOVA.DAT");
  ASSERT_EQ(
      glyphfont_test::Run(
          std::string(GLYPHFONT_DEMO_DATA_DIR "/make-demo ") + GLYPHFONT_PATH + " " + demo, &out),
      0);
  EXPECT_EQ(ReadBytes(demo + "/TELVARIN.DAT") + ReadBytes(demo + "/KESTOVA.DAT"), before);
}

}  // namespace
}  // namespace glyphfont
