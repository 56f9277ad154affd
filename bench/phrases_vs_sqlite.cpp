// phrases_vs_sqlite: `glyphfont phrases` against the SQLite shell's `.import` of the same lines,
// side by side. One phrase source of N lines (shuffled phrase numbers, 30-letter phrases) is
// loaded by each program into a fresh folder: glyphfont into TELVARIN's three files, the shell
// into a table of the six fields with an index on the number and one on the phrase (what our
// two indexes hold), in its default journal and sync, one transaction. Both make the load
// durable before they exit. Each run starts both programs as child processes, in turns (the
// first one alternates run by run), and times each from start to exit; the peak memory is
// the child's largest anonymous memory, sampled, and its largest resident size (which counts the
// pages of the files it maps). Printed for each N: the medians and ranges of the runs, the
// ratio SQLite's time over ours (above 1: we are faster) and both programs' peaks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

struct Options {
  std::vector<int> sizes = {100000};
  int runs = 3;
};

const char* const kUsage =
    "usage: phrases_vs_sqlite [--n N[,N...]] [--runs R]\n"
    "  --n     phrases in the source (default 100000; 1000000 takes a minute or so a run)\n"
    "  --runs  runs of each program, the median shown (default 3)\n";

struct Outcome {
  bool ok = false;
  double seconds = 0;
  long peak_kib = 0;  // the largest resident size, mapped files' pages included
  long anon_kib = 0;  // the largest anonymous memory seen
};

// RssAnon of the process `pid` in KiB, 0 when it cannot be read.
long AnonymousKib(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, file))
    if (std::sscanf(line, "RssAnon: %ld", &kib) == 1) break;
  std::fclose(file);
  return kib;
}

// Runs `argv` with standard input from `input` (empty: /dev/null), output discarded.
Outcome Run(const std::vector<std::string>& argv, const std::string& input) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  rusage usage{};
  if (pid < 0) return outcome;
  // The child's anonymous memory, looked at every millisecond until it ends: its resident size
  // also counts the pages of files it maps, which are the system's file cache.
  for (;;) {
    const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
    if (ended == pid) break;
    if (ended < 0) return outcome;
    outcome.anon_kib = std::max(outcome.anon_kib, AnonymousKib(pid));
    usleep(1000);
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  outcome.peak_kib = usage.ru_maxrss;
  return outcome;
}

// The source of `count` phrases, the same for every run.
std::string Source(int count) {
  std::vector<int> numbers(count);
  for (int i = 0; i < count; ++i) numbers[i] = i + 1;
  std::mt19937 random(static_cast<unsigned>(count));
  std::shuffle(numbers.begin(), numbers.end(), random);
  std::string text = "glyphfont phrases 1\n";
  for (int number : numbers) {
    text += std::to_string(number) + "|01|||BLOCK|";
    for (int j = 0; j < 30; ++j) text += static_cast<char>('A' + random() % 26);
    text += '\n';
  }
  return text;
}

bool Write(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && whole;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--runs") {
      o.runs = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--n") {
      o.sizes.clear();
      for (size_t at = 0; at <= value.size();) {
        size_t comma = value.find(',', at);
        if (comma == std::string::npos) comma = value.size();
        o.sizes.push_back(std::atoi(value.substr(at, comma - at).c_str()));
        at = comma + 1;
      }
      if (std::any_of(o.sizes.begin(), o.sizes.end(), [](int n) { return n < 1; })) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "phrases_vs_sqlite_XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("phrases_vs_sqlite: a scratch folder");
    return 1;
  }
  const fs::path scratch = pattern;
  std::printf("%9s  %-22s  %-22s  %6s  %-17s  %-17s\n", "phrases", "glyphfont s (range)",
              "sqlite3 .import s", "ratio", "ours MiB anon/rss", "sqlite anon/rss");
  int status = 0;
  for (int n : options.sizes) {
    const std::string source = (scratch / "phrases.txt").string();
    const std::string script = (scratch / "import.sql").string();
    if (!Write(source, Source(n)) ||
        !Write(script,
               "CREATE TABLE phrases(number TEXT, speed TEXT, thru TEXT, next TEXT,"
               " set_name TEXT, phrase TEXT);\n"
               "CREATE INDEX by_number ON phrases(number);\n"
               "CREATE INDEX by_text ON phrases(phrase);\n"
               ".separator |\n"
               ".import --skip 1 '" +
                   source + "' phrases\n")) {
      std::perror("phrases_vs_sqlite: the source");
      return 1;
    }
    struct Side {
      const char* name;
      std::vector<std::string> argv;
      std::string input;
      std::vector<double> seconds;
      long peak_kib = 0, anon_kib = 0;
    };
    const fs::path folder = scratch / "telvarin";
    const fs::path database = scratch / "phrases.db";
    Side sides[2] = {{"glyphfont", {GLYPHFONT_BINARY, "phrases", source, folder.string()}, ""},
                     {"sqlite3", {SQLITE3_SHELL, "-bail", database.string()}, script}};
    for (int run = 0; run < options.runs; ++run) {
      fs::remove_all(folder);
      fs::remove(database);
      fs::create_directory(folder);
      for (int turn = 0; turn < 2; ++turn) {
        Side& side = sides[(turn + run) % 2];
        const Outcome o = Run(side.argv, side.input);
        if (!o.ok) {
          std::fprintf(stderr, "phrases_vs_sqlite: %s failed at N = %d\n", side.name, n);
          status = 1;
        }
        side.seconds.push_back(o.seconds);
        side.peak_kib = std::max(side.peak_kib, o.peak_kib);
        side.anon_kib = std::max(side.anon_kib, o.anon_kib);
      }
    }
    char times[2][64], memory[2][64];
    for (int i = 0; i < 2; ++i) {
      const auto [least, most] =
          std::minmax_element(sides[i].seconds.begin(), sides[i].seconds.end());
      std::snprintf(times[i], sizeof times[i], "%.3f (%.3f-%.3f)", Median(sides[i].seconds), *least,
                    *most);
      std::snprintf(memory[i], sizeof memory[i], "%.1f / %.1f", sides[i].anon_kib / 1024.0,
                    sides[i].peak_kib / 1024.0);
    }
    std::printf("%9d  %-22s  %-22s  %6.2f  %-17s  %-17s\n", n, times[0], times[1],
                Median(sides[1].seconds) / Median(sides[0].seconds), memory[0], memory[1]);
    std::fflush(stdout);
  }
  fs::remove_all(scratch);
  return status;
}
