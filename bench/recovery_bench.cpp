// The recovery of a full log (as many committed commands as the log holds before its checkpoint,
// as a program killed just before that checkpoint leaves it) against its floor measured in the
// same run: the log read once front
// to back in 1 MiB reads, its images written to the three files at their offsets, and the three
// files synced. The recovery does that and also checks every frame, cuts the files to their
// committed lengths and empties the log (one sync more); it should stay within 1.5 times the
// floor.
//
// Each figure is the median of the runs, taken in turns; the files are put back as the kill
// left them before each run, so the system's cache holds them throughout.
//
//   recovery_bench [--dir D] [--runs R] [--log-mib M]
//     (default: a folder under the temporary folder, 9 runs, the log's checkpoint bound)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "keyed/keyed.h"
#include "keyed/log.h"
#include "keyed/log_format.h"
#include "keyed/log_state.h"

namespace {

constexpr int kRecordSize = 900;
const char* const kNames[] = {"TELVARIN.DAT", "TELVARIN.I3", "TELVARIN.I7"};
constexpr size_t kTransfer = size_t{1} << 20;

uint64_t NowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void PutBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Path(const std::string& dir, const char* name) {
  return dir + "/" + name;
}

std::vector<std::string> Names(const std::string& dir) {
  return {Path(dir, kNames[0]), Path(dir, kNames[1]), Path(dir, kNames[2])};
}

// The files and the log as a program killed with a full log leaves them.
struct Killed {
  std::map<std::string, std::string> files;  // by path, the log's among them
  struct Image {
    uint32_t file;
    uint64_t offset, at, length;  // in the file; where in the log
  };
  std::vector<Image> images;
  std::map<uint32_t, std::string> file_of;  // the log's file numbers
};

Killed MakeFullLog(const std::string& dir, uint64_t full_log) {
  keyed::Kit kit;
  keyed::KitInit(kit);
  const std::string log = Path(dir, "TELVARIN.LOG");
  keyed::LogOpen(kit, log, Names(dir));
  // No checkpoint: the log fills as a program's does until its first checkpoint.
  keyed::LogSetBounds(kit, size_t{4} << 20, uint64_t{1} << 40, uint64_t{1} << 20);
  keyed::DataFile data;
  keyed::IndexFile indexes[2];
  keyed::DataCreate(kit, data, Names(dir)[0], kRecordSize);
  keyed::IndexCreate(kit, indexes[0], Names(dir)[1], 9, true);
  keyed::IndexCreate(kit, indexes[1], Names(dir)[2], 40, true);
  std::vector<uint8_t> record(kRecordSize, ' ');
  // The log grows ahead of its commits in steps of 1 MiB: past the bound, its frames are nearly
  // so.
  for (int n = 1; std::filesystem::file_size(log) <= full_log && !kit.halted; ++n) {
    char key[64];
    std::snprintf(key, sizeof key, "%09d", (n * 7919) % 1000003);
    std::memcpy(record.data() + 28, key, 9);
    int32_t number = 0;
    keyed::DataAppend(kit, data, number, record.data());
    std::string by_number(key, 9), by_text = by_number + std::string(31, 'p');
    keyed::IndexInsert(kit, indexes[0], number, by_number);
    keyed::IndexInsert(kit, indexes[1], number, by_text);
    keyed::FlushTogether(kit, data, {&indexes[0], &indexes[1]});
  }
  Killed killed;
  for (const std::string& name : Names(dir)) killed.files[name] = Bytes(name);
  killed.files[log] = Bytes(log);
  keyed::LogAbandon(kit);  // the kill: nothing more reaches the files
  keyed::KitRelease(kit);
  // Where the images lie, for the floor: the log is this run's own, so its frames are read as
  // they are.
  const std::string& bytes = killed.files[log];
  const uint64_t frames_end = bytes.find_last_not_of('\0') + 1;
  for (uint64_t at = keyed::kLogHeaderSize; at + keyed::kFrameHeaderSize <= frames_end;) {
    const keyed::FrameHeader frame =
        keyed::DecodeFrameHeader(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    const uint64_t payload = at + keyed::kFrameHeaderSize;
    if (frame.kind == keyed::kName)
      killed.file_of[frame.number] = dir + "/" + bytes.substr(payload, frame.length);
    if (frame.kind == keyed::kImage)
      killed.images.push_back({frame.number, frame.offset, payload, frame.length});
    if (frame.kind < keyed::kName || frame.kind > keyed::kLengths) break;
    at = payload + frame.length;
  }
  return killed;
}

void PutBack(const Killed& killed) {
  for (const auto& [path, bytes] : killed.files) PutBytes(path, bytes);
}

// The floor: the log read once, its images written, the three files synced.
uint64_t Floor(const Killed& killed, const std::string& log) {
  std::map<uint32_t, int> fds;
  for (const auto& [number, path] : killed.file_of) fds[number] = open(path.c_str(), O_WRONLY);
  const uint64_t start = NowNs();
  const int in = open(log.c_str(), O_RDONLY);
  std::string whole;
  std::vector<char> buffer(kTransfer);
  for (ssize_t got; (got = read(in, buffer.data(), buffer.size())) > 0;)
    whole.append(buffer.data(), got);
  close(in);
  for (const Killed::Image& image : killed.images)
    if (pwrite(fds[image.file], whole.data() + image.at, image.length,
               static_cast<off_t>(image.offset)) < 0)
      std::perror("pwrite");
  for (const auto& [number, fd] : fds) fsync(fd);
  const uint64_t ns = NowNs() - start;
  for (const auto& [number, fd] : fds) close(fd);
  return ns;
}

// The recovery, as a start makes it.
uint64_t Recovery(const std::string& dir, int* commits) {
  keyed::Kit kit;
  keyed::KitInit(kit);
  const uint64_t start = NowNs();
  *commits = keyed::LogOpen(kit, Path(dir, "TELVARIN.LOG"), Names(dir));
  const uint64_t ns = NowNs() - start;
  if (kit.halted) std::fprintf(stderr, "the recovery met fatal error %d\n", kit.last_error);
  keyed::LogClose(kit);
  keyed::KitRelease(kit);
  return ns;
}

double Median(std::vector<uint64_t> ns) {
  std::sort(ns.begin(), ns.end());
  return static_cast<double>(ns[ns.size() / 2]) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int runs = 9;
  uint64_t full_log = keyed::kCheckpointBytes;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--log-mib") == 0)
      full_log = static_cast<uint64_t>(std::max(1, std::atoi(argv[i + 1]))) << 20;
  }
  bool made = false;
  if (dir.empty()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "recovery_bench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    dir = pattern;
    made = true;
  }
  const Killed killed = MakeFullLog(dir, full_log);
  const std::string log = Path(dir, "TELVARIN.LOG");
  std::vector<uint64_t> floor, recovery;
  int commits = 0;
  for (int r = 0; r < runs; ++r) {
    PutBack(killed);
    floor.push_back(Floor(killed, log));
    PutBack(killed);
    recovery.push_back(Recovery(dir, &commits));
  }
  const double f = Median(floor), rec = Median(recovery);
  std::printf("log of %.1f MiB, %d commits, %zu images, in %s\n",
              static_cast<double>(killed.files.at(log).size()) / (1 << 20), commits,
              killed.images.size(), dir.c_str());
  std::printf("floor (log read once, images written, files synced): %8.2f ms\n", f);
  std::printf("recovery (LogOpen):                                  %8.2f ms\n", rec);
  std::printf("recovery / floor: %.2f (goal: at most 1.5)\n", rec / f);
  if (made) std::filesystem::remove_all(dir);
  return rec <= 1.5 * f ? 0 : 1;
}
