// The keyed-file layer on its own, linked with nothing above it: a fatal error halts the kit,
// writes KEYFILE.ERR and hands the error to the program's reporter, in that order; without a
// reporter it only halts and writes the file, as a tool wants.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "keyed/keyed.h"

namespace {

class InFreshFolder : public testing::Test {
 protected:
  InFreshFolder() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "reporter-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
  }
  ~InFreshFolder() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  static std::string ErrorFile() {
    std::ifstream in("KEYFILE.ERR", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

TEST_F(InFreshFolder, AFatalErrorGoesToTheReporterAfterTheFileIsWritten) {
  std::vector<std::string> calls;
  keyed::FatalReport seen;
  keyed::FatalReporter reporter;
  reporter.alert = [&] {
    calls.push_back(std::filesystem::exists("KEYFILE.ERR") ? "alert after" : "alert");
  };
  reporter.clock = [&] {
    calls.push_back("clock");
    return keyed::ReportTime{2031, 3, 7, 23, 5, 9};
  };
  reporter.show = [&](const keyed::FatalReport& report) {
    calls.push_back(std::filesystem::exists("KEYFILE.ERR") ? "show" : "show before");
    seen = report;
    seen.file = {};  // the name is the kit's; only looked at while the call runs
    EXPECT_EQ(report.file, "R.DAT");
  };
  keyed::Kit kit;
  keyed::KitInit(kit, reporter);
  keyed::DataFile data;
  keyed::DataCreate(kit, data, "R.DAT", 20);
  std::vector<uint8_t> record(20);
  keyed::DataRead(kit, data, 5, record.data());

  EXPECT_EQ(calls, (std::vector<std::string>{"alert", "clock", "show"}));
  EXPECT_EQ(seen.error, keyed::kErrorShortRead);
  EXPECT_EQ(seen.record, 5);
  EXPECT_EQ(seen.error_file, keyed::ErrorFileOutcome::kWritten);
  EXPECT_TRUE(kit.halted);
  EXPECT_FALSE(kit.StatusOk);
  EXPECT_EQ(ErrorFile(),
            "Keyed File Fatal Error generated at  23:5:9 3/7/2031\r\n\r\n"
            "Error 100: Run keycheck on the file for debugging info.\r\n\r\n"
            "File: R.DAT\r\nRecord: 5\r\n");
  keyed::DataClose(kit, data);
  keyed::KitRelease(kit);
}

TEST_F(InFreshFolder, WithoutAReporterAFatalErrorOnlyHaltsAndWritesTheFile) {
  keyed::Kit kit;
  keyed::KitInit(kit);
  keyed::DataFile data;
  keyed::DataCreate(kit, data, "T.DAT", 13);
  EXPECT_TRUE(kit.halted);
  EXPECT_EQ(kit.last_error, keyed::kErrorRecordTooSmall);
  const std::string text = ErrorFile();
  EXPECT_EQ(text.rfind("Keyed File Fatal Error generated at  ", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nError 1001: Run keycheck on the file for debugging info.\r\n\r\n"
                      "File: T.DAT\r\nRecord: 0\r\n"),
            std::string::npos)
      << text;
  keyed::DataClose(kit, data);
  keyed::KitRelease(kit);
}

}  // namespace
