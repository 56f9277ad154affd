// Rebuilding TELVARIN's two indexes over 100,000 phrases, against what the disk needs for the
// same work measured in the same run: reading the record file once and writing both index
// files once (files of the rebuilt indexes' sizes, written front to back).
//
// Timed, each the median of seven runs taken in turns:
//  - RebuildIndex of field 3 and then of field 7 (as the utility menu does one at a time);
//  - RebuildIndexes, both from one reading (as a load does);
//  - the rebuild one record read and one key inserted at a time, for comparison;
//  - the disk's part: the record file read once, both index files written once (and, for
//    the two separate rebuilds, the record file read twice).
// The page cache of the system holds the files throughout: every side reads from memory.
//
//   rebuild_bench [--records N] [--runs R]     (default 100000 and 7)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/zoom_files.h"
#include "bench/zoom_pty.h"
#include "console/console.h"
#include "forms/program.h"
#include "keyed/keyed.h"
#include "phrase/telvarin.h"

namespace {

constexpr size_t kTransfer = 1 << 20;

double Seconds(uint64_t ns) {
  return static_cast<double>(ns) / 1e9;
}

// Reads `name` front to back; its size in bytes.
uint64_t ReadWhole(const std::string& name) {
  std::vector<char> buffer(kTransfer);
  const int fd = open(name.c_str(), O_RDONLY);
  uint64_t total = 0;
  ssize_t got;
  while (fd >= 0 && (got = read(fd, buffer.data(), buffer.size())) > 0) total += got;
  if (fd >= 0) close(fd);
  return total;
}

// Creates `name` and writes `size` bytes to it front to back.
void WriteWhole(const std::string& name, uint64_t size) {
  std::vector<char> buffer(kTransfer, 'x');
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (uint64_t done = 0; fd >= 0 && done < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done));
    if (write(fd, buffer.data(), n) != static_cast<ssize_t>(n)) break;
    done += n;
  }
  if (fd >= 0) close(fd);
}

// The rebuild as it was done one record and one key at a time, through the public calls.
void RebuildOneByOne(forms::Program& program) {
  keyed::Kit& kit = program.kit;
  const int32_t count = keyed::DataLength(kit, program.data);
  for (int i = 0; i < forms::kIndexCount; ++i) {
    const forms::IndexTable& layout = program.table->indexes[i];
    keyed::IndexCreate(kit, program.indexes[i], layout.file_name, layout.key_length, true);
    for (int32_t n = 1; n < count; ++n) {  // the bench's files have no freed slot
      keyed::DataRead(kit, program.data, n, program.form.CurrentRecord);
      std::string key = forms::KeyText(program, program.form.CurrentRecord, i);
      keyed::IndexInsert(kit, program.indexes[i], n, key);
    }
  }
}

// Entries of the first index, stepped through: a check that a rebuild left every record in.
int32_t CountEntries(forms::Program& program, int index) {
  int32_t record = 0, entries = 0;
  std::string key;
  program.indexes[index].path.clear();
  while (true) {
    keyed::IndexStepNext(program.kit, program.indexes[index], record, key);
    if (!program.kit.StatusOk) return entries;
    ++entries;
  }
}

template <typename Work>
double SecondsOf(Work work) {
  const uint64_t start = zoombench::NowNs();
  work();
  return Seconds(zoombench::NowNs() - start);
}

}  // namespace

int main(int argc, char** argv) {
  int records = 100000, runs = 7;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--records" && i + 1 < argc) {
      records = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: rebuild_bench [--records N] [--runs R]\n");
      return 2;
    }
  }
  const std::string dir = zoombench::MakeTempFolder("rebuild");
  std::string error;
  if (dir.empty() || !zoombench::WritePhraseFiles(dir, records, "01", "PHRASE", &error)) {
    std::fprintf(stderr, "rebuild_bench: %s\n", error.c_str());
    zoombench::RemoveFolder(dir);
    return 1;
  }
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);  // the programs' files have fixed names in the folder

  console::Console con;
  console::MemoryStart(con, console::DateTime{});
  auto telvarin = std::make_unique<phrase::Telvarin>();
  phrase::TelvarinInit(*telvarin, con);
  forms::Program& program = telvarin->program;
  int status = 0;
  if (!forms::StartProgram(program)) {
    std::fprintf(stderr, "rebuild_bench: telvarin did not start\n");
    status = 1;
  } else {
    // The sides take turns, so that a busy machine slows each of them alike.
    forms::RebuildIndexes(program);
    keyed::IndexFlush(program.kit, program.indexes[0]);
    keyed::IndexFlush(program.kit, program.indexes[1]);
    const int32_t first = CountEntries(program, 0), second = CountEntries(program, 1);
    const uint64_t first_size = std::filesystem::file_size("TELVARIN.I3");
    const uint64_t second_size = std::filesystem::file_size("TELVARIN.I7");
    uint64_t data_size = 0;
    std::vector<double> disk_times, disk_twice_times, separately_times, together_times,
        one_by_one_times;
    for (int run = 0; run < runs; ++run) {
      disk_times.push_back(SecondsOf([&] {
        data_size = ReadWhole("TELVARIN.DAT");
        WriteWhole("SCRATCH.I3", first_size);
        WriteWhole("SCRATCH.I7", second_size);
      }));
      disk_twice_times.push_back(SecondsOf([&] {
        ReadWhole("TELVARIN.DAT");
        WriteWhole("SCRATCH.I3", first_size);
        ReadWhole("TELVARIN.DAT");
        WriteWhole("SCRATCH.I7", second_size);
      }));
      separately_times.push_back(SecondsOf([&] {
        forms::RebuildIndex(program, 3);
        forms::RebuildIndex(program, 7);
      }));
      together_times.push_back(SecondsOf([&] { forms::RebuildIndexes(program); }));
      if (run < 3) one_by_one_times.push_back(SecondsOf([&] { RebuildOneByOne(program); }));
    }
    const double disk = zoombench::Median(disk_times);
    const double disk_twice = zoombench::Median(disk_twice_times);
    const double separately = zoombench::Median(separately_times);
    const double together = zoombench::Median(together_times);
    const double one_by_one = zoombench::Median(one_by_one_times);
    if (program.kit.halted || first != records || second != records) {
      std::fprintf(stderr, "rebuild_bench: the rebuilt indexes hold %d and %d entries of %d\n",
                   first, second, records);
      status = 1;
    }
    std::printf(
        "Rebuilding both indexes of %d phrases (%.1f MB of records; indexes %.1f MB and "
        "%.1f MB), median of %d runs:\n",
        records, data_size / 1e6, first_size / 1e6, second_size / 1e6, runs);
    std::printf("  the disk's part: read the records once, write both indexes once  %8.1f ms\n",
                disk * 1e3);
    std::printf(
        "  RebuildIndexes, both from one reading (a load)                   %8.1f ms  "
        "%5.2f x the disk's part   (goal: within 3 x)\n",
        together * 1e3, together / disk);
    std::printf(
        "  RebuildIndex of field 3, then of field 7                         %8.1f ms  "
        "%5.2f x the disk's part\n",
        separately * 1e3, separately / disk);
    std::printf("    (two commands read the records twice: %.1f ms on the disk, %.2f x that)\n",
                disk_twice * 1e3, separately / disk_twice);
    std::printf(
        "  one record read and one key inserted at a time                   %8.1f ms  "
        "%5.2f x the disk's part\n",
        one_by_one * 1e3, one_by_one / disk);
    forms::StopProgram(program);
  }
  std::filesystem::current_path(previous);
  zoombench::RemoveFolder(dir);
  return status;
}
