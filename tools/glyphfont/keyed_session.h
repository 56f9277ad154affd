// The glyphfont tool's way into keyed files: one keyed-file session at a time, run inside the
// folder that holds the files. The programs open their files by fixed names in the current
// directory and the layer uses a name only up to 66 characters, so the tool does the same:
// it changes into the folder for the session and back when the session ends.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "keyed/keyed.h"

namespace glyphfont {

// A keyed-file session: the kit, without a console (a fatal error halts it and writes
// KEYFILE.ERR; nothing is drawn and no key awaited). The working directory is `dir` from Enter
// until the session is destroyed, which changes back.
struct KeyedSession {
  keyed::Kit kit;
  int saved_cwd = -1;     // descriptor of the directory to return to; -1 while not entered
  int program_lock = -1;  // holds the lock on the program's log (TakeProgramFiles)
  std::vector<std::string> program_files;  // the files of the program's log, from then on
  std::string log_name;                    // that log's name

  KeyedSession();
  ~KeyedSession();
  KeyedSession(const KeyedSession&) = delete;
  KeyedSession& operator=(const KeyedSession&) = delete;
};

// For tests that follow a session's file calls (a kill placed by its progress): called with each
// session's kit as the session starts, before the kit's first file call. Empty: nothing.
extern std::function<void(keyed::Kit&)> session_watch;

// Changes into `dir` and starts the kit. False with `error` when the folder cannot be entered.
bool Enter(KeyedSession& session, std::string_view dir, std::string* error);

// False with `error` naming the error number and the file when a fatal keyed-file error has
// halted the session; `file` is the file the operations were on.
bool StillRunning(const KeyedSession& session, std::string_view file, std::string* error);

// Before the tool writes a program's files (`files`: its record file, then its indexes, as the
// program opens them): the lock on the log of the program `program`
// ("KESTOVA": "KESTOVA.LOG", in the current directory) is taken for the session
// (files/file_lock.h; the log is made empty when missing), so that the tool never writes under a
// running program; then the program's log is opened for the session, as the program's own start
// opens it: a log the program left after a crash is applied first. From then on the tool's
// writes are commands of the program's log, as the program's are: each reaches the files whole
// at its commit, or, when the tool is ended before that, not at all (the next start of the
// program, or of the tool, recovers). False with `error` when another program holds the lock
// ("KESTOVA.DAT is in use by another program"), when the log's name is not a regular file, or
// when the log met a fatal error (a log that is not the program's is refused, nothing applied).
bool TakeProgramFiles(KeyedSession& session, const std::vector<std::string>& files,
                      std::string_view program, std::string* error);
// After the tool has closed the program's files: the log emptied and closed. False with `error`
// after a fatal error.
bool EndProgramFiles(KeyedSession& session, std::string* error);
// Refuses the command running (the open `data` and `indexes` of the program's files, given up
// unwritten): nothing of it reaches the files, which are as the session's last commit left
// them, recovered through the log at once. `created`: the session made the files, and they
// are removed again, so that the folder is as it was. False with `error` after a fatal error.
bool GiveUpProgramFiles(KeyedSession& session, keyed::DataFile& data,
                        std::initializer_list<keyed::IndexFile*> indexes, bool created,
                        std::string* error);

enum class HeaderCheck { kAbsent, kFits, kWrongKind };
// Looks at the header of `name` (in the current directory) without the keyed layer: absent,
// a keyed file of `record_size` bytes a record, or anything else (then `error` says what).
HeaderCheck CheckHeader(std::string_view name, uint16_t record_size, std::string* error);

}  // namespace glyphfont
