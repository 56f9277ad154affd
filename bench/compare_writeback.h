// A process that writes a folder's files back every so often, as the kernel does once dirty
// pages pile up or age: a benchmark starts one beside a run to see what writes to pages made
// clean in the middle of it cost. The same for every engine.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace compare {

// Writes every file in `dir` back and waits for the writes (sync_file_range; no sync of the
// folder or of the files' times): their pages are clean afterwards, as after the kernel's
// writeback.
inline void WriteBack(const std::string& dir) {
  DIR* folder = opendir(dir.c_str());
  if (!folder) return;
  while (dirent* entry = readdir(folder)) {
    int fd = openat(dirfd(folder), entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    sync_file_range(fd, 0, 0,
                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                        SYNC_FILE_RANGE_WAIT_AFTER);
    close(fd);
  }
  closedir(folder);
}

// Forks a process that writes `dir` back every `ms` milliseconds until StopWriteback; its id,
// or -1 when `ms` is 0 or the fork failed.
inline pid_t StartWriteback(const std::string& dir, int ms) {
  if (ms <= 0) return -1;
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the benchmark
  const timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  for (;;) {
    nanosleep(&pause, nullptr);
    WriteBack(dir);
  }
}

inline void StopWriteback(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace compare
