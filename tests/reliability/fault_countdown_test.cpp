// I/O faults through the file seam, counted down: for each kind of call, each way of failing,
// once and from then on, call 1, 2, 3, ... of that kind fails in a fresh run of the keyed
// session, until a run meets no fault. Every run must end in exactly one fatal-error report
// with the right number and write nothing after it; after the next start (the log's recovery)
// the files it leaves must open again without a crash, hold every record whose command
// finished, and be sound unless an open failed (which makes a file anew).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "forms/fatal_report.h"
#include "tests/reliability/keyed_scenario.h"
#include "tests/reliability/reliability_support.h"

namespace reliability {
namespace {

using keyed::SeamCall;

const char* NameOf(SeamCall call) {
  static const char* const kNames[] = {"open", "create", "read",  "write",
                                       "size", "sync",   "close", "truncate"};
  return kNames[static_cast<int>(call)];
}

enum class Failure { kEio, kEnospc, kShort };

struct Plan {
  SeamCall call;
  Failure failure;
  bool persistent;
  int stride;  // past call 10, every stride-th call fails in turn
};

std::string Describe(const Plan& plan, uint64_t nth) {
  static const char* const kFailures[] = {"EIO", "ENOSPC", "a short transfer"};
  return std::string(NameOf(plan.call)) + " call " + std::to_string(nth) + " fails with " +
         kFailures[static_cast<int>(plan.failure)] + (plan.persistent ? " from then on" : " once");
}

keyed::SeamFault FaultOf(const Plan& plan, uint64_t nth) {
  keyed::SeamFault fault;
  fault.call = plan.call;
  fault.nth = nth;
  fault.persistent = plan.persistent;
  fault.error = plan.failure == Failure::kEnospc ? ENOSPC : EIO;
  fault.short_transfer = plan.failure == Failure::kShort;
  return fault;
}

// What one run did, as the seam's observer and the console saw it.
struct RunResult {
  bool struck = false;         // the planned fault struck
  std::string struck_file;     // the file of the call it struck
  int changes_after_halt = 0;  // writes, syncs and creates after the fatal report
  bool finished = false;       // the session ran to its end without a fatal error
  int error = 0;               // the fatal error reported, 0 when none
  int reports = 0;             // tones sounded: one per report
  std::string report_file;     // "KEYFILE.ERR"
  SessionLog log;
};

RunResult RunWith(const keyed::SeamFault& fault) {
  RunResult run;
  KeyedProgram program;
  std::map<int, std::string> names;  // descriptor -> file name
  program.kit.seam.fault = fault;
  program.kit.seam.observer = [&](const keyed::SeamEvent& e) {
    if ((e.call == SeamCall::kOpen || e.call == SeamCall::kCreate) && e.handle >= 0)
      names[e.handle] = std::string(e.name);
    if (e.planned && !run.struck) {
      run.struck = true;
      run.struck_file = e.call == SeamCall::kOpen || e.call == SeamCall::kCreate
                            ? std::string(e.name)
                            : names[e.handle];
    }
    const bool changes =
        e.call == SeamCall::kWrite || e.call == SeamCall::kSync || e.call == SeamCall::kCreate;
    if (changes && program.kit.halted) ++run.changes_after_halt;
  };
  run.finished = RunSession(program, run.log);
  run.error = program.kit.last_error;
  run.reports = program.con.memory.bells;
  // The program would end here; the test process goes on, so the halted files are closed
  // (a halted kit writes nothing) to give their descriptors back.
  if (!run.finished) StopProgram(program);
  run.report_file = ReadFileText("KEYFILE.ERR");
  return run;
}

// The fatal error a fault must be reported with.
// A read or write that fails or falls short is 100 or 101, whatever the system's reason.
int ExpectedError(const Plan& plan) {
  if (plan.call == SeamCall::kRead) return keyed::kErrorShortRead;
  if (plan.call == SeamCall::kWrite) return keyed::kErrorShortWrite;
  return plan.failure == Failure::kEnospc ? ENOSPC : EIO;
}

// Reopens the files a run left on a fresh program and checks what they hold.
// `records_kept`: the records of finished commands must still be there (not so after a failed
// open, when the program makes the file anew).
void CheckLeftFiles(const RunResult& run, const std::string& folder, bool records_kept) {
  const keycheck::ProgramSpec& layout = Layout();
  {  // the next start applies what the log holds of committed commands
    // A failed first write of a file just created leaves it shorter than its header, which no
    // start opens.
    bool short_file = false;
    auto check_size = [&short_file](const std::string& name, size_t header) {
      short_file |= FileExists(name) && ReadFileText(name).size() < header;
    };
    check_size(layout.data_name, kRecordSize);
    for (const keycheck::IndexSpec& index : layout.indexes)
      check_size(index.name, static_cast<size_t>(keycheck::PageSize(index.key_length)));
    KeyedProgram recovered;
    StartProgram(recovered);
    const bool halted = recovered.kit.halted;
    const int error = recovered.kit.last_error;
    StopProgram(recovered);
    if (halted) {
      ASSERT_TRUE(short_file) << "the start after the fault met error " << error;
      return;
    }
  }
  const std::vector<std::string> problems =
      keycheck::CheckProgramFiles(folder, keycheck::Program::kKestova);
  const bool sound = keycheck::CountDamage(problems) == 0;
  std::string joined;
  for (const std::string& p : problems) joined += p + "\n";
  // A fault leaves the files as the last commit left them, or the log completes the commit.
  if (records_kept) {
    EXPECT_TRUE(sound) << "damage after the next start:\n" << joined;
  }

  // Every record of a finished command has its entries, or keycheck says what is wrong.
  for (int i = 0; i < 2; ++i) {
    keycheck::IndexSummary summary;
    keycheck::CheckIndexFile(layout.indexes[i].name, layout.indexes[i].key_length, &summary);
    std::set<std::pair<std::string, int32_t>> entries;
    for (const keycheck::IndexEntry& e : summary.entries) entries.insert({e.key, e.record});
    for (const auto& [number, record] : run.log.committed) {
      if (number == run.log.touched || !sound || !records_kept) continue;
      EXPECT_TRUE(entries.count({KeyOf(record, i), number}))
          << layout.indexes[i].name << " lost record " << number << " and keycheck found nothing:\n"
          << joined;
    }
    // A sound index holds nothing but finished commands and the interrupted one.
    if (!sound || !records_kept) continue;
    for (const auto& [key, number] : entries) {
      EXPECT_TRUE(run.log.committed.count(number) || number == run.log.touched)
          << layout.indexes[i].name << " holds record " << number
          << " that no finished command left, and keycheck found nothing";
    }
  }

  // The layer opens what is left without a crash, and the records read back as written.
  KeyedProgram again;
  console::MemoryStart(again.con, console::DateTime{});
  keyed::KitInit(again.kit, forms::FatalReportOn(again.con));
  keyed::DataOpen(again.kit, again.data, layout.data_name, kRecordSize);
  if (run.log.commands_finished > 0 && records_kept) {
    ASSERT_TRUE(again.kit.StatusOk && !again.kit.halted)
        << "the record file does not open again: error " << again.kit.last_error;
    const int32_t length = keyed::DataLength(again.kit, again.data);
    for (const auto& [number, record] : run.log.committed) {
      if (number == run.log.touched) continue;
      ASSERT_LT(number, length) << "record " << number << " is gone";
      Record back(kRecordSize);
      keyed::DataRead(again.kit, again.data, number, back.data());
      EXPECT_EQ(back, record) << "record " << number << " reads back otherwise";
    }
  }
  for (int i = 0; i < 2 && !again.kit.halted; ++i) {
    const keycheck::IndexSpec& index = layout.indexes[i];
    keyed::IndexOpen(again.kit, again.indexes[i], index.name,
                     static_cast<uint8_t>(index.key_length), true);
    int32_t number = 0;
    std::string key;
    for (int steps = 0; steps < 100000 && !again.kit.halted; ++steps) {
      keyed::IndexStepNext(again.kit, again.indexes[i], number, key);
      if (!again.kit.StatusOk) break;
    }
  }
  // A damaged file may end the reopened program with a report; it must not crash it.
  if (again.kit.halted) {
    EXPECT_FALSE(sound) << "keycheck found nothing, the layer error " << again.kit.last_error;
  }
  for (keyed::IndexFile& index : again.indexes) keyed::IndexClose(again.kit, index);
  keyed::DataClose(again.kit, again.data);
  keyed::KitRelease(again.kit);
}

struct Figures {
  int runs = 0;
  int struck = 0;
  int damaged_left = 0;        // runs after which keycheck named damage
  int lost_to_recreation = 0;  // open faults after which the program made its record file anew
  std::map<int, int> errors;
};

// Counts `plan` down from call 1 until a run meets no fault.
void CountDown(const Plan& plan, const ScratchFolder& folder, Figures& figures) {
  for (uint64_t nth = 1;; nth += nth < 10 ? 1 : plan.stride) {
    folder.Empty();
    const RunResult run = RunWith(FaultOf(plan, nth));
    ++figures.runs;
    const std::string what = Describe(plan, nth);
    if (!run.struck) {
      EXPECT_TRUE(run.finished) << what << ": the session ended early without a fault";
      EXPECT_EQ(run.reports, 0) << what;
      return;
    }
    ++figures.struck;
    ++figures.errors[run.error];
    EXPECT_EQ(run.changes_after_halt, 0) << what << ": files changed after the report";
    EXPECT_LE(run.reports, 1) << what << ": more than one report";
    const bool data_file = run.struck_file == Layout().data_name;
    if (plan.call == SeamCall::kOpen) {
      // Soft: the program creates the file afresh (a record file so made loses its records,
      // and the indexes then name slots it no longer has; a fatal error may follow).
      if (data_file && run.log.commands_finished > 0) ++figures.lost_to_recreation;
    } else if (plan.call == SeamCall::kCreate && data_file && !plan.persistent) {
      // Soft too: the record file stays closed and the first transfer reports 103.
      EXPECT_EQ(run.error, keyed::kErrorNotOpen) << what;
    } else {
      const int expected = ExpectedError(plan);
      EXPECT_FALSE(run.finished) << what << ": the session ran on after the fault";
      EXPECT_EQ(run.error, expected) << what;
      EXPECT_EQ(run.reports, 1) << what << ": not exactly one report";
      EXPECT_NE(run.report_file.find("Error " + std::to_string(expected) + ": "), std::string::npos)
          << what << ": KEYFILE.ERR says\n"
          << run.report_file;
    }
    CheckLeftFiles(run, folder.path(), /*records_kept=*/plan.call != SeamCall::kOpen);
    if (keycheck::CountDamage(
            keycheck::CheckProgramFiles(folder.path(), keycheck::Program::kKestova)) > 0)
      ++figures.damaged_left;
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << "stopped at the first failing run: " << what;
      return;
    }
    ASSERT_LT(nth, 100000u) << what << ": the countdown does not end";
  }
}

class FaultCountdown : public testing::TestWithParam<SeamCall> {};

TEST_P(FaultCountdown, EveryCallFailsInTurn) {
  const SeamCall call = GetParam();
  ScratchFolder folder;
  Figures figures;
  const bool transfer = call == SeamCall::kRead || call == SeamCall::kWrite;
  // Every call fails in turn with EIO once, and with a short transfer once. ENOSPC and the
  // faults that last take the same path through the layer once it has halted, so they fail
  // calls 1 to 10 and then every 7th.
  for (Failure failure : {Failure::kEio, Failure::kEnospc, Failure::kShort}) {
    if (failure == Failure::kShort && !transfer) continue;  // only reads and writes move bytes
    for (bool persistent : {false, true}) {
      const bool every = failure != Failure::kEnospc && !persistent;
      CountDown({call, failure, persistent, every ? 1 : 7}, folder, figures);
      if (HasFailure()) return;
    }
  }
  std::string errors;
  for (const auto& [error, count] : figures.errors)
    errors += " " + std::to_string(error) + "x" + std::to_string(count);
  std::printf(
      "fault countdown, %s: %d runs, %d faults struck, %d left damage keycheck named, %d record"
      " files made anew after a failed open; errors:%s\n",
      NameOf(call), figures.runs, figures.struck, figures.damaged_left, figures.lost_to_recreation,
      errors.c_str());
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultCountdown,
                         testing::Values(SeamCall::kOpen, SeamCall::kCreate, SeamCall::kRead,
                                         SeamCall::kWrite, SeamCall::kSize, SeamCall::kSync,
                                         SeamCall::kClose, SeamCall::kTruncate),
                         [](const testing::TestParamInfo<SeamCall>& info) {
                           return std::string(NameOf(info.param));
                         });

// The session itself: without faults it runs to its end, keycheck finds its files sound, they
// hold exactly the records it says it left, its merges freed index pages and its later adds
// went into freed record slots.
TEST(KeyedSession, RunsCleanWithoutFaults) {
  ScratchFolder folder;
  RunResult run = RunWith({});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.log.commands_finished, SessionLength());
  EXPECT_EQ(keycheck::CheckProgramFiles(folder.path(), keycheck::Program::kKestova),
            std::vector<std::string>{});
  keycheck::IndexSummary first;
  keycheck::CheckIndexFile(Layout().indexes[0].name, Layout().indexes[0].key_length, &first);
  EXPECT_EQ(first.entries.size(), run.log.committed.size());
  EXPECT_GT(first.file.free_count, 0) << "no page was merged away";
  keycheck::FileSummary data;
  keycheck::CheckRecordFile(Layout().data_name, kRecordSize, &data);
  EXPECT_GT(data.free_count, 0) << "the session should leave freed slots";
  EXPECT_EQ(data.record_count, 1 + kSessionPeakRecords) << "later adds did not reuse slots";
  CheckLeftFiles(run, folder.path(), true);
}

}  // namespace
}  // namespace reliability

