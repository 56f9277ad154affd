// What the keyed tests share: a fresh temporary directory per test, a kit whose fatal errors
// are recorded, and a raw reader of record and index files that does not go through the layer.
// They link the layer alone, as a tool uses it: the programs' box and key wait are forms' and
// tested there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "keyed/keyed.h"

namespace keyed_test {

// Creates a fresh directory and makes it the current one; goes back and removes it after.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// The time the recording reporter gives the report file.
inline constexpr keyed::ReportTime kTestTime{1994, 3, 7, 9, 5, 2};

// A fatal error as the kit handed it to its reporter, the file's name copied.
struct Report {
  int error = 0;
  std::string file;
  int32_t record = 0;
  keyed::ErrorFileOutcome error_file = keyed::ErrorFileOutcome::kWritten;
  friend bool operator==(const Report&, const Report&) = default;
};
void PrintTo(const Report& report, std::ostream* out);

// A reporter that appends every fatal error shown to `reports` (which must outlive the kit)
// and gives the report file kTestTime.
keyed::FatalReporter RecordingReporter(std::vector<Report>& reports);

// A kit in a fresh directory whose fatal errors go to `reports`.
class KitTest : public testing::Test {
 protected:
  KitTest();
  ~KitTest() override;
  // Runs a fresh program: a new kit with nothing reported yet (the files stay).
  void Restart();
  // Whether a fatal error reached the reporter.
  bool Reported() const { return !reports.empty(); }
  // The report's file as text; empty when there is none.
  std::string ErrorFileText() const;
  // What the report file must say for `error` at kTestTime.
  static std::string ExpectedReport(int error, const std::string& file, int32_t record);

  TempDir dir;
  std::vector<Report> reports;
  keyed::Kit kit;
};

std::vector<uint8_t> ReadBytes(const std::string& name);
void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& name);

// Little-endian building blocks for hand-made expectations.
void AppendInt32(std::vector<uint8_t>& out, int32_t v);
void AppendUint16(std::vector<uint8_t>& out, uint16_t v);
void AppendZeros(std::vector<uint8_t>& out, size_t n);
// A header record of `record_size` bytes.
std::vector<uint8_t> HeaderBytes(int32_t first_free, int32_t free_count, int32_t root,
                                 uint16_t record_size);

// An index page read straight from the file.
struct RawItem {
  int32_t record = 0;
  int32_t child = 0;
  std::string key;
};
struct RawPage {
  int count = 0;
  int32_t leftmost = 0;
  std::vector<RawItem> items;  // items[0] is item 1
  std::vector<std::string> Keys() const;
};
struct RawHeader {
  int32_t first_free = 0;
  int32_t free_count = 0;
  int32_t root = 0;
  int record_size = 0;
};
RawHeader ReadHeader(const std::string& name);
RawPage ReadPage(const std::string& name, int key_length, int32_t page);
// The free chain from the header, in order (at most `limit` links).
std::vector<int32_t> FreeChain(const std::string& name, int record_size, int limit = 100000);

// An entry of an index as the model and the checks see it.
struct Entry {
  std::string key;
  int32_t record = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
  friend auto operator<=>(const Entry& a, const Entry& b) {
    if (auto c = std::lexicographical_compare_three_way(
            a.key.begin(), a.key.end(), b.key.begin(), b.key.end(),
            [](char x, char y) { return static_cast<uint8_t>(x) <=> static_cast<uint8_t>(y); });
        c != 0)
      return c;
    return a.record <=> b.record;
  }
};

// Checks an index file with keycheck: the problems found, none when sound (a lost page counts).
// `entries` receives the entries in tree order and `depth` the number of levels.
std::vector<std::string> CheckIndex(const std::string& name, int key_length,
                                    std::vector<Entry>* entries, int* depth);

// Every entry of an open index, stepped through with IndexStepNext.
std::vector<Entry> StepAll(keyed::Kit& kit, keyed::IndexFile& index);

}  // namespace keyed_test
