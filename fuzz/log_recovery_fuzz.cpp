// Fuzz target: a program's write-ahead log built from the input, with sound checksums, and now
// and then a frame torn off or a byte of it changed, recovered by the layer (LogOpen) over the
// program's three files. The frames' names are drawn from the program's three names and from
// hostile ones (a path out of the folder, an absolute path, another program's file, a name too
// long); their lengths and offsets from small ones and from ones past every bound.
//
// Besides crashes, hangs, leaks and sanitizer findings, an input breaks a promise when
//   - any file but the three, the log and KEYFILE.ERR is created, changed or removed (a file
//     beside the folder and one in it stand for everything else);
//   - a recovery that did not refuse leaves a log that is not empty;
//   - a second recovery, run over what the first left, changes any file.
// The input: a byte of seed for the files' first bytes, then frames, each a kind byte and the
// bytes it takes (see Build).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "keyed/keyed.h"
#include "keyed/log.h"
#include "keyed/log_format.h"

namespace {

const std::vector<std::string> kOwn = {"FUZZ.DAT", "FUZZ.I3", "FUZZ.I7"};
constexpr char kLogName[] = "FUZZ.LOG";
constexpr char kBeside[] = "../beside.txt";  // a file outside the folder
constexpr char kOther[] = "OTHER.DAT";       // another program's file in the folder
constexpr int kMaxFrames = 64;

struct Script {
  std::string_view bytes;
  size_t at = 0;
  bool Done() const { return at >= bytes.size(); }
  uint8_t Byte() { return at < bytes.size() ? static_cast<uint8_t>(bytes[at++]) : 0; }
  uint32_t U16() { return Byte() | uint32_t{Byte()} << 8; }
};

// Frames with sound chained checksums, the layer's own encoder's.
struct Builder {
  std::string bytes;
  uint32_t salt = 0x5EED5A17;
  uint32_t chain = 0;
  uint32_t sequence = 0;
  Builder() {
    uint8_t header[keyed::kLogHeaderSize];
    chain = keyed::EncodeLogHeader(salt, header);
    bytes.assign(reinterpret_cast<char*>(header), sizeof header);
  }
  void Frame(uint32_t kind, uint32_t number, uint64_t offset, const std::string& payload) {
    keyed::FrameHeader frame;
    frame.kind = kind;
    frame.number = number;
    frame.offset = offset;
    frame.length = static_cast<uint32_t>(payload.size());
    frame.salt = salt;
    frame.sequence = sequence++;
    uint8_t header[keyed::kFrameHeaderSize];
    chain = keyed::EncodeFrameHeader(frame, chain, reinterpret_cast<const uint8_t*>(payload.data()),
                                     header);
    bytes.append(reinterpret_cast<char*>(header), sizeof header);
    bytes += payload;
  }
};

std::string Name(Script& script) {
  const uint8_t pick = script.Byte();
  switch (pick % 10) {
    case 0:
      return "../beside.txt";
    case 1:
      return std::filesystem::absolute(kBeside).lexically_normal().string();
    case 2:
      return kOther;
    case 3:
      return std::string(70 + pick, 'F');
    case 4:
      return "fuzz.dat";  // the program's own name in another letter case
    default:
      return kOwn[pick % 3];
  }
}

uint64_t Offset(Script& script) {
  const uint8_t pick = script.Byte();
  if (pick >= 250) return uint64_t{1} << (30 + pick % 20);  // past every bound, or near it
  return uint64_t{pick} * 64 + script.Byte();
}

std::string Entries(Script& script, int count) {
  std::string payload;
  for (int i = 0; i < count; ++i) {
    uint8_t entry[keyed::kLengthEntrySize];
    const uint64_t length = script.Byte() == 255 ? keyed::kUnknownLength : Offset(script);
    keyed::EncodeLengthEntry({static_cast<uint32_t>(script.Byte() % 4), length}, entry);
    payload.append(reinterpret_cast<char*>(entry), sizeof entry);
  }
  return payload;
}

// The log the input describes.
std::string Build(Script& script) {
  Builder log;
  for (int f = 0; f < kMaxFrames && !script.Done(); ++f) {
    const uint8_t kind = script.Byte();
    const uint32_t number = script.Byte() % 4;
    switch (kind % 8) {
      case 0:
      case 1:
        log.Frame(keyed::kName, number, 0, Name(script));
        break;
      case 2:
      case 3: {
        const uint64_t offset = Offset(script);
        log.Frame(keyed::kImage, number, offset, std::string(script.U16() % 3000, 'i'));
        break;
      }
      case 4:
        log.Frame(keyed::kCut, number, Offset(script), "");
        break;
      case 5: {
        const int count = 1 + script.Byte() % 3;
        log.Frame(keyed::kCommit, static_cast<uint32_t>(count), 0, Entries(script, count));
        break;
      }
      case 6: {
        const int count = 1 + script.Byte() % 3;
        log.Frame(keyed::kLengths, static_cast<uint32_t>(count), 0, Entries(script, count));
        break;
      }
      case 7: {  // damage: a byte changed, or the log torn off here
        if (log.bytes.size() <= keyed::kLogHeaderSize) break;
        const size_t at = keyed::kLogHeaderSize + script.U16() % (log.bytes.size() - 32);
        if (script.Byte() % 2)
          log.bytes[at] = static_cast<char>(log.bytes[at] ^ (1 + script.Byte()));
        else
          log.bytes.resize(at);
        break;
      }
    }
  }
  return log.bytes;
}

// Every file of the folder and the one beside it, by name, as fingerprints: a log may make a
// file long and sparse, which reading it whole would not survive.
std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    files[entry.path().filename().string()] = fuzz::FileFingerprint(entry.path().string());
  files[kBeside] = fuzz::FileFingerprint(kBeside);
  return files;
}

bool MayChange(const std::string& name) {
  for (const std::string& own : kOwn)
    if (name == own) return true;
  return name == kLogName || name == "KEYFILE.ERR";
}

// One recovery: the log opened and closed, as a start and a clean end with nothing done.
bool Recover() {
  keyed::Kit kit;
  keyed::KitInit(kit);
  keyed::LogOpen(kit, kLogName, kOwn);
  const bool refused = kit.halted;
  keyed::LogClose(kit);
  keyed::KitRelease(kit);
  return !refused;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool in_work = [] {
    // The recovery runs in a folder of the scratch folder, so that the file beside it is the
    // scratch folder's too.
    fuzz::EnterScratchFolder();
    std::filesystem::create_directory("work");
    return ::chdir("work") == 0;
  }();
  if (!in_work) fuzz::Broken("cannot enter the work folder");
  Script script{std::string_view(reinterpret_cast<const char*>(data), size)};
  for (const auto& entry : std::filesystem::directory_iterator("."))
    std::filesystem::remove_all(entry.path());
  // The three files as any bytes; some missing.
  const uint8_t files = script.Byte();
  for (size_t i = 0; i < kOwn.size(); ++i)
    if (files & (1u << i)) fuzz::WriteWholeFile(kOwn[i], std::string(64 + (files >> 3), 'f'));
  fuzz::WriteWholeFile(kOther, "another program's");
  fuzz::WriteWholeFile(kBeside, "beside the folder");
  fuzz::WriteWholeFile(kLogName, Build(script));

  const std::map<std::string, std::string> before = Snapshot();
  const bool applied = Recover();
  const std::map<std::string, std::string> after = Snapshot();
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (!MayChange(name) && (it == after.end() || it->second != bytes))
      fuzz::Broken("a file outside the program's three was changed or removed");
  }
  for (const auto& [name, bytes] : after)
    if (!MayChange(name) && before.count(name) == 0)
      fuzz::Broken("a file was made outside the three");
  std::error_code error;
  if (applied && std::filesystem::file_size(kLogName, error) != 0)
    fuzz::Broken("a recovery that went ahead left a log that is not empty");
  if (applied) {
    Recover();
    std::map<std::string, std::string> again = Snapshot();
    again.erase("KEYFILE.ERR");
    std::map<std::string, std::string> first = after;
    first.erase("KEYFILE.ERR");
    if (again != first) fuzz::Broken("a second recovery changed the files");
  }
  return 0;
}
