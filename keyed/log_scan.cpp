#include "keyed/log_scan.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "keyed/keyed.h"
#include "keyed/log_format.h"

namespace keyed {

std::string PrintableLogText(std::string_view text, std::string_view also_escaped) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 32 && c <= 126 && also_escaped.find(static_cast<char>(c)) == std::string_view::npos) {
      shown += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  return shown;
}

namespace {

constexpr size_t kHeaderBytes = kLogHeaderSize;
constexpr size_t kFrameHeaderBytes = kFrameHeaderSize;
constexpr uint32_t kNameFrame = kName, kImageFrame = kImage, kCutFrame = kCut,
                   kCommitFrame = kCommit, kLengthsFrame = kLengths;
constexpr size_t kEntryBytes = kLengthEntrySize;
constexpr size_t kPiece = kChecksumPiece;
constexpr size_t kBlock = size_t{1} << 20;  // the log is read in blocks of this size
constexpr size_t kMaxName = kMaxNameLength;

uint32_t Sum(uint32_t seed, const uint8_t* bytes, size_t n) {
  return Checksum(seed, bytes, n);
}

struct FrameHead {
  uint32_t kind, number, length, salt, sequence, sum;
  uint64_t offset;
  uint64_t at;  // where the frame header lies
  uint64_t payload_at() const { return at + kFrameHeaderBytes; }
  uint64_t end() const { return payload_at() + length; }
};

FrameHead Decode(const uint8_t* h, uint64_t at) {
  const FrameHeader f = DecodeFrameHeader(h);
  return {f.kind, f.number, f.length, f.salt, f.sequence, f.checksum, f.offset, at};
}

LengthEntry Entry(const uint8_t* bytes) {
  return DecodeLengthEntry(bytes);
}

// The longest payload a frame of `kind` may have in the log of `files` files; 0 for a kind that
// does not exist.
uint64_t MaxPayload(uint32_t kind, uint64_t files) {
  switch (kind) {
    case kNameFrame:
      return kMaxName;
    case kImageFrame:
      return kMaxImagePayload;
    case kCutFrame:
      return 0;
    case kCommitFrame:
    case kLengthsFrame:
      return files * kEntryBytes;
    default:
      return 0;
  }
}

bool KindExists(uint32_t kind) {
  return kind >= kNameFrame && kind <= kLengthsFrame;
}

// A name as a problem line shows it: in double quotes, the quote and backslash escaped too.
std::string Shown(const std::string& name) {
  return "\"" + PrintableLogText(name, "\"\\") + "\"";
}

std::string AtByte(const FrameHead& frame) {
  return "frame " + std::to_string(frame.sequence) + " at byte " + std::to_string(frame.at);
}

class Scanner {
 public:
  Scanner(LogBlocks& reader, LogScan& log, const std::vector<std::string>& own_names)
      : reader_(reader), log_(log), own_names_(own_names) {}

  void Run();

 private:
  // Reads the frame header at `at`; false past the end.
  bool Head(uint64_t at, FrameHead* frame) {
    uint8_t h[kFrameHeaderBytes];
    if (at > reader_.size || reader_.size - at < kFrameHeaderBytes ||
        !reader_.Read(at, h, sizeof h))
      return false;
    *frame = Decode(h, at);
    return true;
  }
  // Whether the header's own fields fit a frame of this round numbered `sequence`, its payload
  // inside the log and no longer than the longest of any kind. (One longer than its own kind
  // holds is summed all the same, and is damage when whole: a crash does not write one.)
  bool Plausible(const FrameHead& frame, uint32_t sequence) const {
    return frame.salt == salt_ && frame.sequence == sequence && KindExists(frame.kind) &&
           frame.length <= kMaxImagePayload && frame.length <= reader_.size - frame.payload_at();
  }
  // The frame's chained checksum from `seed`, its payload read in pieces; keeps the payload's
  // first piece (all of a payload no longer than its kind holds) in `piece_`.
  bool SumHolds(const FrameHead& frame, uint32_t seed) {
    uint8_t h[kFrameHeaderBytes];
    if (!reader_.Read(frame.at, h, sizeof h)) return false;
    uint32_t sum = Sum(seed, h, 28);
    piece_.resize(static_cast<size_t>(std::min<uint64_t>(frame.length, kPiece)));
    std::vector<uint8_t> later;
    for (uint64_t done = 0; done < frame.length; done += kPiece) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, frame.length - done));
      std::vector<uint8_t>& to = done == 0 ? piece_ : later;
      to.resize(n);
      if (!reader_.Read(frame.payload_at() + done, to.data(), n)) return false;
      sum = Sum(sum, to.data(), n);
    }
    return sum == frame.sum;
  }
  // What makes a whole frame break the format (its text for the problem line), or empty.
  std::string Misfit(const FrameHead& frame);
  // After the frame `broken` that fails where frame `sequence` was due: whether a whole commit
  // follows the commit the failing frame belongs to. Only the last commit can be torn by a
  // crash, since each is written only once the one before it is synced: a whole later one means
  // the log was changed after it was synced. `header_holds`: its header's own fields fit.
  bool WholeCommitFollows(const FrameHead& broken, uint32_t sequence, bool header_holds);

  void Refuse(LogRefusal refusal, const FrameHead& frame, const std::string& why) {
    log_.refusal = refusal;
    log_.refused_at = frame.at;
    log_.damage = why;
  }

  LogBlocks& reader_;
  LogScan& log_;
  const std::vector<std::string>& own_names_;
  std::vector<uint8_t> piece_;
  uint32_t salt_ = 0;
};

std::string Scanner::Misfit(const FrameHead& frame) {
  const uint8_t* p = piece_.data();
  if (frame.kind == kNameFrame) {
    const std::string name(piece_.begin(),
                           piece_.begin() + std::min<uint64_t>(frame.length, kMaxName + 14));
    const bool own =
        name.find('/') == std::string::npos &&
        std::any_of(own_names_.begin(), own_names_.end(), [&](const std::string& n) {
          return n.size() == name.size() && ::strncasecmp(n.c_str(), name.c_str(), n.size()) == 0;
        });
    if (!own || frame.length > kMaxName || frame.number >= own_names_.size())
      return AtByte(frame) + " names " + Shown(name) + (frame.length > name.size() ? "..." : "") +
             ", not a file of this program";
    return "";
  }
  if (frame.length > MaxPayload(frame.kind, own_names_.size()))
    return AtByte(frame) + " holds " + std::to_string(frame.length) +
           " bytes, more than a frame of its kind holds";
  if (frame.kind == kCommitFrame || frame.kind == kLengthsFrame) {
    if (frame.length != uint64_t{frame.number} * kEntryBytes)
      return AtByte(frame) + " lists " + std::to_string(frame.number) + " files in " +
             std::to_string(frame.length) + " bytes";
    for (size_t at = 0; at < frame.length; at += kEntryBytes) {
      const uint32_t number = Entry(p + at).number;
      const uint64_t length = Entry(p + at).length;
      if (log_.names.count(number) == 0)
        return AtByte(frame) + " gives a length of file " + std::to_string(number) +
               ", which no frame names";
      if (length > kMaxLoggedFileBytes &&
          !(frame.kind == kLengthsFrame && length == kUnknownLength))
        return AtByte(frame) + " gives a length of " + std::to_string(length) + " bytes";
    }
    return "";
  }
  if (log_.names.count(frame.number) == 0)
    return AtByte(frame) + " changes file " + std::to_string(frame.number) +
           ", which no frame names";
  if (frame.offset > kMaxLoggedFileBytes || frame.length > kMaxLoggedFileBytes - frame.offset)
    return AtByte(frame) + " reaches byte " + std::to_string(frame.offset) +
           ", past the largest file";
  return "";
}

bool Scanner::WholeCommitFollows(const FrameHead& broken, uint32_t sequence, bool header_holds) {
  // The frames that chain on from `at`, from `chain`, numbered from `sequence`, are counted;
  // the first commit among them may be the one the failing frame belongs to, so it takes a
  // second one.
  const auto commits_follow = [&](uint64_t at, uint32_t chain, uint32_t sequence) {
    int commits = 0;
    for (FrameHead frame;
         Head(at, &frame) && Plausible(frame, sequence) && SumHolds(frame, chain);) {
      if (frame.kind == kCommitFrame && ++commits >= 2) return true;
      chain = frame.sum;
      ++sequence;
      at = frame.end();
    }
    return false;
  };
  // Where the failing frame's header holds, the next frame follows it and chains on to the
  // checksum it gives (unless that is what changed).
  if (header_holds && commits_follow(broken.end(), broken.sum, sequence + 1)) return true;
  // Else the next frame is looked for at every byte after the failing one up to the longest a
  // frame can be, and taken when the frame after it chains on to it.
  const uint64_t last =
      std::min<uint64_t>(reader_.size, broken.at + kFrameHeaderBytes + kMaxImagePayload);
  for (uint64_t at = broken.at + 1; at + kFrameHeaderBytes <= last; ++at) {
    FrameHead candidate;
    if (!Head(at, &candidate) || candidate.salt != salt_ || candidate.sequence != sequence + 1 ||
        !KindExists(candidate.kind) || candidate.length > kMaxImagePayload ||
        candidate.length > reader_.size - candidate.payload_at())
      continue;
    FrameHead next;
    if (Head(candidate.end(), &next) && Plausible(next, candidate.sequence + 1) &&
        SumHolds(next, candidate.sum))
      return commits_follow(candidate.end(), candidate.sum, candidate.sequence + 1);
  }
  return false;
}

void Scanner::Run() {
  uint8_t header[kHeaderBytes];
  if (!reader_.Read(0, header, kHeaderBytes)) return;  // shorter than a header: empty
  // Anything but this program's header is an empty log here: the program's start refuses a
  // file of that name that is not a log before it reads any of it.
  uint32_t chain = 0;
  if (!DecodeLogHeader(header, &salt_, &chain)) return;
  uint32_t sequence = 0;
  // What the frames since the last commit change; it counts once a commit follows.
  std::set<uint32_t> changed, made_afresh, seen;
  std::map<uint32_t, uint64_t> reach, cut_to;
  for (uint64_t at = kHeaderBytes;;) {
    FrameHead frame;
    if (!Head(at, &frame)) break;
    const bool header_holds = Plausible(frame, sequence);
    if (!header_holds || !SumHolds(frame, chain)) {
      // Zeros and frames of an earlier round end the log as they always do; a frame of this
      // round that fails is a torn last commit, or damage when a whole commit follows it.
      const bool of_this_round = frame.salt == salt_ || frame.sequence == sequence;
      if (of_this_round && WholeCommitFollows(frame, sequence, header_holds))
        Refuse(LogRefusal::kDamaged, frame,
               AtByte(frame) +
                   " fails its checks in front of whole later commits: the log was "
                   "changed after it was written");
      break;
    }
    if (const std::string misfit = Misfit(frame); !misfit.empty()) {
      // A whole name frame naming another file is another's log; any other misfit, damage.
      Refuse(frame.kind == kNameFrame ? LogRefusal::kForeign : LogRefusal::kDamaged, frame, misfit);
      break;
    }
    if (frame.kind == kNameFrame) {
      const std::string name(piece_.begin(), piece_.begin() + frame.length);
      for (const std::string& own : own_names_)
        if (::strcasecmp(own.c_str(), name.c_str()) == 0) log_.names[frame.number] = own;
    } else if (frame.kind == kImageFrame || frame.kind == kCutFrame) {
      changed.insert(frame.number);
      if (frame.kind == kCutFrame) {
        cut_to[frame.number] = frame.offset;
      } else {
        uint64_t& end = reach[frame.number];
        end = std::max(end, frame.offset + frame.length);
      }
      if (seen.insert(frame.number).second && frame.kind == kCutFrame && frame.offset == 0)
        made_afresh.insert(frame.number);
    } else if (frame.kind == kCommitFrame) {
      ++log_.commits;
      log_.end = frame.end();
      log_.lengths.clear();
      for (size_t e = 0; e < frame.length; e += kEntryBytes) {
        const LengthEntry entry = Entry(piece_.data() + e);
        changed.insert(entry.number);
        log_.lengths[entry.number] = entry.length;
      }
      log_.changed.insert(changed.begin(), changed.end());
      for (const auto& [number, end] : reach)
        log_.reach[number] = std::max(log_.reach[number], end);
      for (const auto& [number, length] : cut_to) log_.cut_to[number] = length;
      reach.clear();
      cut_to.clear();
      log_.made_afresh.insert(made_afresh.begin(), made_afresh.end());
      changed.clear();
      made_afresh.clear();
      log_.cuts_tail = false;
      log_.tail_lengths.clear();
    } else if (frame.kind == kLengthsFrame) {
      log_.cuts_tail = true;
      for (size_t e = 0; e < frame.length; e += kEntryBytes) {
        const LengthEntry entry = Entry(piece_.data() + e);
        if (entry.length != kUnknownLength) log_.tail_lengths[entry.number] = entry.length;
      }
    }
    chain = frame.sum;
    ++sequence;
    at = frame.end();
  }
  // A file only a lengths frame after the last commit names may be missing: a file created by
  // a command that never committed.
  for (const auto& [number, length] : log_.tail_lengths) log_.lengths[number] = length;
}

}  // namespace

bool LogBlocks::Read(uint64_t at, uint8_t* to, size_t n) {
  if (at > size || n > size - at) return false;
  while (n > 0) {
    if (at < start || at >= start + filled) {
      block.resize(kBlock);
      start = at;
      filled = static_cast<size_t>(std::min<uint64_t>(kBlock, size - at));
      if (!read(start, block.data(), filled)) {
        filled = 0;
        return false;
      }
    }
    const size_t take = std::min<size_t>(n, static_cast<size_t>(start + filled - at));
    std::memcpy(to, block.data() + (at - start), take);
    to += take;
    at += take;
    n -= take;
  }
  return true;
}

LogScan ScanLog(uint64_t size, const LogRead& read, const std::vector<std::string>& own_names) {
  LogScan scan;
  LogBlocks blocks;
  blocks.size = size;
  blocks.read = read;
  Scanner(blocks, scan, own_names).Run();
  return scan;
}

}  // namespace keyed
