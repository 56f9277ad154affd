// TELVARIN's zoom started from the shell: a text given on the command line, or the lines of a
// file, a FIFO or standard input, zoomed as a stored phrase is (the same glyphs, colours,
// decoration, pauses and endings) without TELVARIN's own files: nothing is opened but the glyph
// files and the text, and nothing is created, in the current folder or elsewhere.
//
// The screen is the phrase form, its date and time filled in, holding the speed, the set and,
// in PHRASE, the text (its first 40 characters) or a double quote and the file's name, as a
// file phrase would; the prompt reads "Depress ANY Key To STOP". Then, step after step:
//
//   | source              | one step's text          | at the end of the text            |
//   |---------------------|--------------------------|-----------------------------------|
//   | the text            | the text                 | (never ends)                      |
//   | a file, no follow   | its next line            | once: the end; else the first     |
//   |                     |                          | line again                        |
//   | a file, with follow | its next line, as it     | waiting for the next line         |
//   |                     | arrives                  |                                   |
//
// A step without a line waits up to kIdleWaitMs for a key and tries again, so a quiet source
// costs no processor time. Any key ends the zoom (the key is read and thrown away), and so
// does a request to end (Ctrl-C, SIGTERM, SIGHUP: the terminal backend ends the process by the
// signal afterwards); exit status 0. A character without a glyph in the set ends it with
// "Error Finding Letter" and the look-up's key on row 25, as the stored phrase's zoom does, and
// exit status 1. The glyph files are found as the form's zoom finds them (glyph_search.h).
#pragma once

#include <string>

#include "console/console.h"
#include "phrase/line_feed.h"
#include "phrase/zoom_state.h"

namespace phrase {

constexpr char kDefaultShellSet[] = "BLOCK";

struct ShellZoom {
  bool from_file = false;  // the lines of `file`, else `text`
  std::string text;        // as given: UTF-8 decoded to code page 437, else bytes; 255 at most
  std::string file;        // a path, or "-" for standard input (`stdin_fd`)
  std::string set = kDefaultShellSet;  // the character set, cut or filled to 9 characters
  int speed = 1;        // the SPEED field's 0..99: each scroll step waits speed x 50 ms
  bool once = false;    // a file's text ends after its last line
  bool follow = false;  // a file is read on as it grows
  int stdin_fd = 0;
};

struct ShellZoomResult {
  int exit_code = 0;
  std::string error;  // for standard error once the terminal is restored; empty when none
};

// What is checked and opened before a terminal is started: the glyph files must be there (in the
// current folder, the folder TELVARIN_GLYPHS names or the installed glyphs; without them a zoom
// would end in a keyed-file error, whose report is a file in the current folder), else status 1;
// and a file's text is opened into `feed`, else status 2. Status 0 when the zoom can run.
ShellZoomResult PrepareShellZoom(const ShellZoom& request, LineFeed& feed);

// Runs the zoom on `con` (any backend) with `zoom` as its state (its observer is told of each
// step, for tests), reading a file's lines from `feed` as PrepareShellZoom opened it; closes it.
ShellZoomResult RunShellZoom(console::Console& con, const ShellZoom& request, LineFeed& feed,
                             ZoomState& zoom);

}  // namespace phrase
