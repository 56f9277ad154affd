#include "forms/fatal_report.h"

#include <cstring>
#include <string>

namespace forms {
namespace {

// Box and texts on the screen (columns, rows from 1).
constexpr int kBoxLeft = 5, kBoxRight = 75, kBoxTop = 18, kBoxBottom = 23;
constexpr int kTitleColumn = 31;               // the blank before the title
constexpr int kInnerLeft = 7, kInnerTop = 19;  // the inner window, columns 7-73, rows 19-22
constexpr int kWhite = 15, kBlack = 0;
constexpr int kToneHz = 220, kToneMs = 200;

// What an error number means: the kit's own numbers in its words, any other as the system
// tells it.
std::string MeaningOf(int error) {
  switch (error) {
    case keyed::kErrorShortRead:
      return "a record could not be read whole";
    case keyed::kErrorShortWrite:
      return "a record could not be written whole";
    case keyed::kErrorNotOpen:
      return "the file is not open";
    case keyed::kErrorRecordTooBig:
      return "record size greater than 900";
    case keyed::kErrorRecordTooSmall:
      return "record size smaller than 14";
    case keyed::kErrorKeyTooLong:
      return "key length greater than 40";
    case keyed::kErrorRecordSizeDiffers:
      return "the file's record size differs";
    case keyed::kErrorPageSizeDiffers:
      return "the index's page size differs";
    case keyed::kErrorNoMemory:
      return "not enough memory for the keyed files";
    case keyed::kErrorDamagedPage:
      return "a damaged page or record";
    default:
      return std::strerror(error);
  }
}

std::string NoteOf(keyed::ErrorFileOutcome outcome) {
  switch (outcome) {
    case keyed::ErrorFileOutcome::kWritten:
      return "See KEYFILE.ERR for more information";
    case keyed::ErrorFileOutcome::kNotCreated:
      return "Could not create error file KEYFILE.ERR";
    case keyed::ErrorFileOutcome::kNotWhole:
      break;
  }
  return "Could not write error file KEYFILE.ERR";
}

void DrawBox(console::Console& con, const keyed::FatalReport& report) {
  console::TextColor(con, kWhite);
  console::TextBackground(con, kBlack);
  const int width = kBoxRight - kBoxLeft + 1;
  for (int row = kBoxTop; row <= kBoxBottom; ++row)
    console::WriteAt(con, kBoxLeft, row, std::string(width, ' '));
  const std::string line(width - 2, static_cast<char>(205));
  console::WriteAt(con, kBoxLeft, kBoxTop, "\xC9" + line + "\xBB");
  console::WriteAt(con, kBoxLeft, kBoxBottom, "\xC8" + line + "\xBC");
  for (int row = kBoxTop + 1; row < kBoxBottom; ++row) {
    console::WriteAt(con, kBoxLeft, row, "\xBA");
    console::WriteAt(con, kBoxRight, row, "\xBA");
  }
  console::WriteAt(con, kTitleColumn, kBoxTop, " Keyed File Error ");
  // Inner column x of inner row y lies at column kInnerLeft - 1 + x, row kInnerTop - 1 + y.
  console::WriteAt(
      con, kInnerLeft + 1, kInnerTop + 1,
      std::to_string(report.error) + ": " + std::string(keyed::FatalAdvice(report.error)));
  const std::string note = NoteOf(report.error_file);
  const int column = 33 - static_cast<int>(note.size()) / 2;
  console::WriteAt(con, kInnerLeft - 1 + column, kInnerTop + 3, note);
}

void Show(console::Console& con, const keyed::FatalReport& report) {
  DrawBox(con, report);
  // Only a key pressed once the box is there answers it, so that the box is always seen: one
  // already waiting (say the key that stopped a zoom) is thrown away.
  console::DiscardKeys(con);
  console::SkipKey(con);
  console::GotoXY(con, 1, 24);
  console::TextColor(con, con.screen.fg & 7);  // the intensity bit cleared
  console::ClrEol(con);
  con.farewell = FatalSummary(report);
  console::EndProgram(con, kExitFatal);
}

}  // namespace

std::string FatalSummary(const keyed::FatalReport& report) {
  std::string line = "error " + std::to_string(report.error) + " (" + MeaningOf(report.error) + ")";
  if (!report.file.empty()) line += " on " + std::string(report.file);
  switch (report.error_file) {
    case keyed::ErrorFileOutcome::kWritten:
      return line + "; see KEYFILE.ERR";
    case keyed::ErrorFileOutcome::kNotCreated:
      return line + "; KEYFILE.ERR could not be created";
    case keyed::ErrorFileOutcome::kNotWhole:
      break;
  }
  return line + "; KEYFILE.ERR could not be written";
}

keyed::FatalReporter FatalReportOn(console::Console& con) {
  keyed::FatalReporter reporter;
  reporter.alert = [&con] { console::Tone(con, kToneHz, kToneMs); };
  reporter.clock = [&con] {
    const console::DateTime now = console::Now(con);
    return keyed::ReportTime{now.year, now.month, now.day, now.hour, now.minute, now.second};
  };
  reporter.show = [&con](const keyed::FatalReport& report) { Show(con, report); };
  return reporter;
}

}  // namespace forms
