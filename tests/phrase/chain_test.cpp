// The chaining of phrases: how a zoom sets up its chain and which phrase each step reads, in
// range and in link mode, and the speed each phrase brings.
#include "phrase/chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/phrase/zoom_fixture.h"

namespace zoom_test {
namespace {

using Numbers = std::vector<std::string>;

class Chain : public ZoomFixture {
 protected:
  // Phrases 1 to 4, numbered at the start of the field, each with a blank Next.
  void AddOneToFour() {
    for (const char* n : {"1", "2", "3", "4"})
      AddPhrase({.number = n, .text = std::string("P") + n});
  }
  std::string MissingPhraseRow(const std::string& next) {
    std::string message = "Error Finding Phrase" + Number(next);
    message.resize(78, ' ');
    return message;
  }
};

TEST_F(Chain, StartChainSetsNextThruTargetAndStartNumber) {
  const struct {
    Phrase form;
    std::string next;  // field 6 afterwards
  } cases[] = {
      {{.number = "1", .next = "5", .text = "PLAIN"}, Number("1")},  // plain: always its own
      {{.number = "1", .next = "5", .text = "/SLASH"}, Number("5")},
      {{.number = "1", .next = "", .text = "/SLASH"}, Number("1")},
      {{.number = "1", .next = "5", .text = "\"file"}, Number("5")},
      {{.number = "1", .next = "", .text = "\"file"}, Number("1")},
      {{.number = "", .next = "", .text = "PLAIN"}, "000000001"},
      {{.number = "", .next = "", .text = "/SLASH"}, "000000001"},
  };
  for (const auto& c : cases) {
    PutOnForm(c.form);
    phrase::StartChain(zoom, form, Files());
    EXPECT_EQ(Field(phrase::kNextField), c.next) << c.form.text << " " << c.form.next;
    EXPECT_EQ(zoom.ThruTarget, std::string(9, ' '));
    EXPECT_EQ(zoom.StartNumber, Number(c.form.number));
  }
  PutOnForm({.number = "2", .thru = "3", .text = "PLAIN"});
  phrase::StartChain(zoom, form, Files());
  EXPECT_EQ(zoom.ThruTarget, Number("3"));
  EXPECT_EQ(zoom.StartNumber, Number("2"));
}

TEST_F(Chain, ARangeAfterAFetchRunsFromTheStartToThruAndAgain) {
  AddOneToFour();
  PositionOn("2");
  PutOnForm({.number = "2", .thru = "3", .text = "P2"});
  phrase::StartChain(zoom, form, Files());
  EXPECT_EQ(FetchNumbers(5), (Numbers{"2", "3", "2", "3", "2"}));
}

TEST_F(Chain, ARangeRightAfterAnAddFirstRunsOffTheEndThenStartsFromTheFirstPhrase) {
  AddOneToFour();  // the last insert cleared the index position
  PutOnForm({.number = "2", .thru = "3", .text = "P2"});
  phrase::StartChain(zoom, form, Files());
  const auto steps = Fetch(1);
  EXPECT_FALSE(steps[0].found);
  EXPECT_EQ(steps[0].text, "");
  EXPECT_EQ(Row(25).substr(1, 78), MissingPhraseRow("2"));
  EXPECT_EQ(console::ColorAt(con, 2, 25), 4);
  EXPECT_EQ(FetchNumbers(5), (Numbers{"1", "2", "3", "2", "3"}));
}

TEST_F(Chain, AThruEqualToItsOwnNumberRepeatsThePhrase) {
  AddOneToFour();
  PositionOn("2");
  PutOnForm({.number = "2", .thru = "2", .text = "P2"});
  phrase::StartChain(zoom, form, Files());
  EXPECT_EQ(FetchNumbers(3), (Numbers{"2", "2", "2"}));
}

TEST_F(Chain, ARangeThatNeverMeetsItsThruRunsOffTheEndAndStartsAgain) {
  AddOneToFour();
  PositionOn("2");
  PutOnForm({.number = "2", .thru = "9", .text = "P2"});
  phrase::StartChain(zoom, form, Files());
  EXPECT_EQ(FetchNumbers(9), (Numbers{"2", "3", "4", "-", "1", "2", "3", "4", "-"}));
  EXPECT_EQ(Row(25).substr(1, 78), MissingPhraseRow(""));  // the stored Next of phrase 4
}

// A start phrase that is not stored: when the range returns to it the look-up fails without a
// message and leaves the next greater number, to which the range returns from then on.
TEST_F(Chain, ARangeWhoseStartIsNotStoredReturnsToTheNextGreaterPhrase) {
  AddOneToFour();
  PositionOn("1");
  PutOnForm({.number = "15", .thru = "3", .text = "NEW"});
  phrase::StartChain(zoom, form, Files());  // steps back from 1: off the front
  EXPECT_EQ(FetchNumbers(3), (Numbers{"1", "2", "3"}));
  console::WriteAt(con, 1, 25, std::string(80, '.'));
  const auto step = Fetch(1);
  EXPECT_FALSE(step[0].found);
  EXPECT_EQ(Row(25), std::string(80, '.'));  // no message
  EXPECT_EQ(zoom.StartNumber, Number("2"));
  EXPECT_EQ(FetchNumbers(4), (Numbers{"2", "3", "2", "3"}));
}

TEST_F(Chain, LinksFollowTheStoredNextAndABlankNextRepeats) {
  AddPhrase({.number = "1", .next = "2", .text = "ONE"});
  AddPhrase({.number = "2", .text = "TWO"});
  PutOnForm({.number = "1", .next = "2", .text = "ONE"});
  phrase::StartChain(zoom, form, Files());
  EXPECT_EQ(FetchNumbers(4), (Numbers{"1", "2", "2", "2"}));
}

TEST_F(Chain, ANextChangedOnTheFormButNotStoredPlaysNoPart) {
  AddPhrase({.number = "1", .next = "3", .text = "ONE"});
  AddPhrase({.number = "3", .text = "THREE"});
  AddPhrase({.number = "5", .text = "FIVE"});
  PutOnForm({.number = "1", .next = "5", .text = "ONE"});
  phrase::StartChain(zoom, form, Files());
  EXPECT_EQ(Field(phrase::kNextField), Number("1"));
  EXPECT_EQ(FetchNumbers(3), (Numbers{"1", "3", "3"}));
}

TEST_F(Chain, ASlashPhraseReachedByAChainShowsOnceWithItsSlashThenWithout) {
  AddPhrase({.number = "1", .speed = "02", .next = "2", .text = "ONE"});
  AddPhrase({.number = "2", .speed = "03", .next = "1", .text = "/HELLO"});
  PutOnForm({.number = "1", .next = "2", .text = "ONE"});
  phrase::StartChain(zoom, form, Files());
  const auto steps = Fetch(4);
  const std::vector<std::string> texts = {steps[0].text, steps[1].text, steps[2].text,
                                          steps[3].text};
  EXPECT_EQ(texts, (std::vector<std::string>{"ONE", "/HELLO", "HELLO", "HELLO"}));
  // From the slash text on no record is read: its Next back to 1 plays no part.
  EXPECT_EQ(steps[3].number, "2");
  EXPECT_EQ(steps[3].speed, 3);
}

TEST_F(Chain, ANextThatDoesNotExistFailsAtEveryStepAndKeepsTheRecord) {
  AddPhrase({.number = "1", .next = "7", .text = "ONE"});
  PutOnForm({.number = "1", .next = "7", .text = "ONE"});
  phrase::StartChain(zoom, form, Files());
  EXPECT_EQ(FetchNumbers(1), Numbers{"1"});
  for (int i = 0; i < 3; ++i) {
    const auto step = Fetch(1);
    EXPECT_FALSE(step[0].found);
    EXPECT_EQ(step[0].number, "1");
    EXPECT_EQ(step[0].text, "   ");  // ZoomTextLen kept, ZoomText blank
    EXPECT_EQ(Row(25).substr(1, 78), MissingPhraseRow("7"));
  }
}

TEST_F(Chain, EachRecordsSpeedIsNormalisedAndHeldBetween0And10) {
  const struct {
    std::string stored;
    std::string field;  // field 4 afterwards
    int32_t speed;
  } cases[] = {
      {" 7", "07", 7}, {"7 ", "07", 7}, {"-3", "-3", 0},  {"42", "42", 10}, {"X1", "X1", 1},
      {"  ", "01", 1}, {"00", "00", 0}, {"10", "10", 10}, {"$A", "$A", 10}, {"1X", "1X", 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string number = std::to_string(++n);
    AddPhrase({.number = number, .speed = c.stored, .text = "SPEED"});
    PutOnForm({.number = number, .speed = "99", .text = "SPEED"});
    phrase::StartChain(zoom, form, Files());
    zoom.ZoomSpeed = 55;
    const auto step = Fetch(1);
    EXPECT_EQ(step[0].speed, c.speed) << "'" << c.stored << "'";
    EXPECT_EQ(Field(phrase::kSpeedField), c.field) << "'" << c.stored << "'";
  }
}

}  // namespace
}  // namespace zoom_test
