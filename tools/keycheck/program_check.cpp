// The files of one program taken together: each record in its indexes, each entry on a record.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "keyed/log.h"
#include "tools/keycheck/check.h"
#include "tools/keycheck/log_replay.h"
#include "tools/keycheck/raw_file.h"

namespace keycheck {
namespace {

// The files of both programs and where each key lies in a record. Offsets count from the start
// of the record, the 4-byte prefix included; every field is a length byte and then its
// characters, and a key is the characters alone, by position, whatever the length byte says.
//   TELVARIN.I3: phrase number, field 3 (length byte at 27)
//   TELVARIN.I7: phrase, field 7 (length byte at 60)
//   KESTOVA.I3:  character set (length byte at 27), then the character (length byte at 37)
//   KESTOVA.I4:  the character
const ProgramSpec kPrograms[] = {
    {"TELVARIN",
     "TELVARIN.DAT",
     900,
     {{"TELVARIN.I3", 9, {{28, 9}, {0, 0}}}, {"TELVARIN.I7", 40, {{61, 40}, {0, 0}}}}},
    {"KESTOVA",
     "KESTOVA.DAT",
     183,
     {{"KESTOVA.I3", 10, {{28, 9}, {38, 1}}}, {"KESTOVA.I4", 1, {{38, 1}, {0, 0}}}}},
};

std::string JoinPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Compares one index with the live records of the record file.
void CompareIndex(const RawFile& data, const FileSummary& records, const IndexSpec& layout,
                  const std::string& index_label, const IndexSummary& index,
                  std::vector<std::string>& lines) {
  ProblemList problems{index_label, &lines};
  std::map<int32_t, std::vector<const IndexEntry*>> by_record;
  for (const IndexEntry& entry : index.entries) {
    if (entry.record < 1 || entry.record >= records.record_count) {
      Report(problems, "entry " + QuoteKey(entry.key) + " names record " +
                           std::to_string(entry.record) + ", outside 1.." +
                           std::to_string(records.record_count - 1));
    } else if (records.freed.count(entry.record)) {
      Report(problems, "entry " + QuoteKey(entry.key) + " names record " +
                           std::to_string(entry.record) + ", which is erased");
    } else {
      by_record[entry.record].push_back(&entry);
    }
  }
  std::vector<uint8_t> record(static_cast<size_t>(records.record_size));
  for (int32_t number = 1; number < records.record_count; ++number) {
    if (records.freed.count(number)) continue;
    if (!ReadAt(data, static_cast<uint64_t>(number) * record.size(), record.data(),
                record.size())) {
      break;  // the record file changed under us; its own check has spoken
    }
    const std::string key = KeyOfRecord(layout, record.data());
    const std::string where = "record " + std::to_string(number) + " (key " + QuoteKey(key) + ")";
    auto found = by_record.find(number);
    if (found == by_record.end()) {
      Report(problems, where + " has no entry");
    } else if (found->second.size() > 1) {
      std::string keys;
      for (const IndexEntry* entry : found->second) {
        keys += (keys.empty() ? "" : ", ") + QuoteKey(entry->key);
      }
      Report(problems,
             where + " has " + std::to_string(found->second.size()) + " entries (" + keys + ")");
    } else if (found->second.front()->key != key) {
      Report(problems,
             where + " has an entry under another key " + QuoteKey(found->second.front()->key));
    }
  }
  Finish(problems);
}

}  // namespace

const ProgramSpec& SpecOf(Program which) {
  return kPrograms[which == Program::kTelvarin ? 0 : 1];
}

std::string KeyOfRecord(const IndexSpec& index, const uint8_t* record) {
  std::string key;
  for (const KeyPart& part : index.parts) {
    key.append(reinterpret_cast<const char*>(record + part.offset),
               static_cast<size_t>(part.length));
  }
  return key;
}

std::string FindFile(const std::string& folder, std::string_view name) {
  std::string exact = JoinPath(folder, name);
  if (IsRegularFile(exact)) return exact;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return "";
  const std::string wanted(name);
  std::string match;
  int matches = 0;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, wanted.c_str()) != 0) continue;
    std::string path = JoinPath(folder, entry->d_name);
    if (!IsRegularFile(path)) continue;
    match = path;
    ++matches;
  }
  closedir(dir);
  return matches == 1 ? match : "";
}

namespace {

// The check of the three files in `folder`; a missing one is named as missing in `shown`.
std::vector<std::string> CheckFilesIn(const std::string& folder, const std::string& shown,
                                      Program which) {
  const ProgramSpec& layout = SpecOf(which);
  std::vector<std::string> lines;
  auto missing = [&](const char* name) {
    lines.push_back(std::string(name) + ": not found in " + (shown.empty() ? "." : shown));
  };

  const std::string data_path = FindFile(folder, layout.data_name);
  FileSummary records;
  if (data_path.empty()) {
    missing(layout.data_name);
  } else {
    std::vector<std::string> found = CheckRecordFile(data_path, layout.record_size, &records);
    lines.insert(lines.end(), found.begin(), found.end());
  }

  std::string index_paths[2];
  IndexSummary indexes[2];
  for (int i = 0; i < 2; ++i) {
    index_paths[i] = FindFile(folder, layout.indexes[i].name);
    if (index_paths[i].empty()) {
      missing(layout.indexes[i].name);
      continue;
    }
    std::vector<std::string> found =
        CheckIndexFile(index_paths[i], layout.indexes[i].key_length, &indexes[i]);
    lines.insert(lines.end(), found.begin(), found.end());
  }

  // Which records are live is known only from a whole free chain.
  if (!records.header_ok || !records.chain_ok) return lines;
  RawFile data;
  std::string error;
  if (!OpenRaw(data_path, &data, &error)) return lines;
  for (int i = 0; i < 2; ++i) {
    if (index_paths[i].empty() || !indexes[i].complete) continue;
    CompareIndex(data, records, layout.indexes[i], BaseName(index_paths[i]), indexes[i], lines);
  }
  return lines;
}

std::string FileText(const std::string& path) {
  std::string text;
  if (path.empty()) return text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return text;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

bool PutText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

// A folder of its own, removed with what it holds when it goes out of scope.
struct ScratchCopy {
  std::string path;
  ScratchCopy() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/keycheck.XXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~ScratchCopy() {
    if (path.empty()) return;
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') std::remove((path + "/" + entry->d_name).c_str());
      closedir(dir);
    }
    rmdir(path.c_str());
  }
};

}  // namespace

std::vector<std::string> CheckProgramFiles(const std::string& folder, Program which) {
  const ProgramSpec& layout = SpecOf(which);
  const std::string log_name = keyed::LogFileName(layout.name);
  const std::string log_path = FindFile(folder, log_name);
  const LogContents log = log_path.empty() ? LogContents{} : ReadLog(log_path);
  if (log.commits == 0 && !log.cuts_tail()) return CheckFilesIn(folder, folder, which);
  // The log holds committed commands: the files are checked as the program's next start leaves
  // them, on copies that the log's commands are applied to.
  ScratchCopy copy;
  std::string error = "no folder for copies";
  bool ok = !copy.path.empty();
  std::map<std::string, std::string> before;  // by the name in the copies
  const char* names[] = {layout.data_name, layout.indexes[0].name, layout.indexes[1].name};
  for (const char* name : names) {
    if (!ok) break;
    const std::string found = FindFile(folder, name);
    if (found.empty()) continue;
    before[name] = FileText(found);
    ok = PutText(copy.path + "/" + name, before[name]);
    if (!ok) error = std::string("cannot copy ") + name;
  }
  if (ok) ok = ApplyLog(log, copy.path, &error);
  if (!ok) {
    std::vector<std::string> lines = CheckFilesIn(folder, folder, which);
    lines.push_back(BaseName(log_path) + ": " + std::to_string(log.commits) +
                    " committed commands could not be applied to copies (" + error +
                    "): the files are checked as they are");
    return lines;
  }
  bool behind = false;
  for (const char* name : names) {
    auto it = before.find(name);
    const std::string now = FileText(copy.path + "/" + name);
    behind |= it == before.end() ? !now.empty() : it->second != now;
  }
  std::vector<std::string> lines;
  if (behind && log.commits > 0) {
    lines.push_back(BaseName(log_path) + ": " + std::string(kWarningMark) +
                    std::to_string(log.commits) +
                    " committed commands not yet in the files; the program applies them at its "
                    "next start");
  } else if (behind) {
    lines.push_back(BaseName(log_path) + ": " + std::string(kWarningMark) +
                    "an unfinished command left bytes past the files' ends; the program cuts "
                    "them off at its next start");
  }
  std::vector<std::string> found = CheckFilesIn(copy.path, folder, which);
  lines.insert(lines.end(), found.begin(), found.end());
  return lines;
}

}  // namespace keycheck
