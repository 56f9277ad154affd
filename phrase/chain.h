// The chaining of phrases during a zoom. The phrase a zoom starts on decides the mode: with a
// Thru (field 5) the run walks "TELVARIN.I3" from the start phrase up to and including the
// Thru phrase and returns to the start phrase (range mode); without one each phrase names its
// successor in Next (field 6) and a blank Next repeats the phrase (link mode). Phrase numbers
// are compared as 9-character texts, blanks included.
//
// `CurrentRecord` of the form is the phrase the run is on; the current position of
// "TELVARIN.I3" carries the range from one step to the next and stays where the walk left it.
#pragma once

#include "forms/form.h"
#include "keyed/keyed.h"
#include "phrase/zoom_state.h"

namespace phrase {

// The files a step reads: TELVARIN's record file and its phrase-number index, both owned by
// the program and open for its whole run.
struct PhraseFiles {
  keyed::Kit& kit;
  keyed::DataFile& data;      // "TELVARIN.DAT"
  keyed::IndexFile& numbers;  // "TELVARIN.I3"
};

// Sets up the chain on the phrase in CurrentRecord, before it is shown and saved:
//   1. a plain phrase's Next becomes its own number, whatever it held;
//   2. a blank Next becomes the phrase's number; still blank (no number) it becomes "000000001";
//   3. ThruTarget becomes Thru; when that is not blank "TELVARIN.I3" steps back one entry from
//      its current position, so that the first step forward meets the start phrase again;
//   4. StartNumber becomes the phrase number.
void StartChain(ZoomState& zoom, forms::FormState& form, PhraseFiles files);

// One step of the chain. Afterwards ZoomText and ZoomTextLen hold the text to draw, ZoomSpeed
// the speed and CurrentRecord the phrase the text belongs to:
//   - a slash phrase in CurrentRecord gives its text again; nothing is read, the speed stays;
//   - a file phrase gives its next line while it lasts (see ReadPhraseLine);
//   - otherwise the next phrase is picked (range: the next index entry, or StartNumber again
//     once the Thru phrase is reached; link: Next, or the phrase itself when Next is blank),
//     read whole into CurrentRecord, display lines included, and gives its text: a file
//     phrase its first line, any other phrase the 40 characters of field 7 (a slash phrase
//     reached here is thus shown once with its slash). Its speed field is normalised (two
//     blanks "01"; one digit at either end "0" and the digit), read as a whole number (not a
//     number: 1) and held between 0 and 10.
// A phrase that cannot be found: "Error Finding Phrase" and Next (field 6) at column 2 of row
// 25, blank-filled to 78; ZoomText all blank, ZoomTextLen, ZoomSpeed and CurrentRecord as they
// were. When the range's return to StartNumber fails nothing is written, and StartNumber keeps
// the key the look-up left (the next greater phrase number), to which the range then returns.
// Returns whether a phrase was found or the slash or file phrase in CurrentRecord gave a text.
bool FetchNextPhrase(ZoomState& zoom, forms::FormState& form, PhraseFiles files);

// The speed of a phrase the chain has read: normalises field 4 of CurrentRecord in place as
// above and returns its value held between 0 and 10.
int32_t RecordSpeed(forms::FormState& form);

}  // namespace phrase
