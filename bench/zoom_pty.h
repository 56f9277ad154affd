// Running a program on a pseudo-terminal for the terminal benchmarks: the child gets an
// 80 x 25 terminal of a chosen type and locale, the parent plays the terminal (it reads
// everything the child writes, and types keys), times it and reads its CPU time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zoombench {

struct PtyChild {
  pid_t pid = -1;
  int master = -1;  // the terminal's side: what the child writes is read here
};

inline uint64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Starts `body` in a child on a fresh 80 x 25 pseudo-terminal with TERM `term` and the locale
// `locale`, in the folder `dir` (empty: the current one). The child ends with `body`'s
// result. False when no pseudo-terminal could be had.
inline bool SpawnInPty(const std::string& term, const std::string& locale, const std::string& dir,
                       const std::function<int()>& body, PtyChild* child) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return false;
  if (pid == 0) {
    setenv("TERM", term.c_str(), 1);
    setenv("LC_ALL", locale.c_str(), 1);
    setenv("LANG", locale.c_str(), 1);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    _exit(body());
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  child->pid = pid;
  child->master = master;
  return true;
}

// The same for a program: `argv[0]` is its path.
inline bool ExecInPty(const std::string& term, const std::string& locale, const std::string& dir,
                      const std::vector<std::string>& argv, PtyChild* child) {
  return SpawnInPty(
      term, locale, dir,
      [&argv]() {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        return 127;
      },
      child);
}

// Appends what the child writes within `timeout_ms` (returning as soon as something came and
// nothing more is waiting). False once the child's side is closed.
inline bool ReadSome(const PtyChild& child, int timeout_ms, std::string* out) {
  pollfd p{child.master, POLLIN, 0};
  const int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buffer[65536];
  while (true) {
    const ssize_t got = read(child.master, buffer, sizeof buffer);
    if (got > 0) {
      out->append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;  // EIO: the child closed its terminal
  }
}

// Reads until `text` has appeared in `out` after position `from`, for at most `timeout_ms`.
inline bool ReadUntil(const PtyChild& child, std::string_view text, size_t from, int timeout_ms,
                      std::string* out) {
  const uint64_t deadline = NowNs() + static_cast<uint64_t>(timeout_ms) * 1'000'000u;
  while (true) {
    if (out->find(text, from) != std::string::npos) return true;
    const uint64_t now = NowNs();
    if (now >= deadline) return false;
    if (!ReadSome(child, static_cast<int>((deadline - now) / 1'000'000u) + 1, out)) {
      return out->find(text, from) != std::string::npos;
    }
  }
}

// Reads and keeps everything for `ms` milliseconds.
inline void ReadFor(const PtyChild& child, int ms, std::string* out) {
  const uint64_t deadline = NowNs() + static_cast<uint64_t>(ms) * 1'000'000u;
  while (true) {
    const uint64_t now = NowNs();
    if (now >= deadline) return;
    if (!ReadSome(child, static_cast<int>((deadline - now) / 1'000'000u) + 1, out)) return;
  }
}

inline void Type(const PtyChild& child, std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t put = write(child.master, keys.data(), keys.size());
    if (put <= 0) return;
    keys.remove_prefix(static_cast<size_t>(put));
  }
}

// CPU time (user and system) the child has used so far, in nanoseconds; 0 when unknown.
inline uint64_t CpuNs(const PtyChild& child) {
  clockid_t clock;
  if (clock_getcpuclockid(child.pid, &clock) != 0) return 0;
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Waits up to `timeout_ms` for the child to end while draining its output; kills it when it
// does not. Returns its exit status (128 + n after signal n), -1 when it had to be killed.
inline int Finish(PtyChild& child, int timeout_ms, std::string* out = nullptr) {
  std::string sink;
  const uint64_t deadline = NowNs() + static_cast<uint64_t>(timeout_ms) * 1'000'000u;
  int status = 0;
  int result = -1;
  while (true) {
    const pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (NowNs() >= deadline) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      break;
    }
    ReadSome(child, 10, out ? out : &sink);
  }
  close(child.master);
  child.master = -1;
  child.pid = -1;
  return result;
}

// The median of `values` (which it sorts).
template <typename T>
T Median(std::vector<T> values) {
  if (values.empty()) return T{};
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace zoombench
