// The glyphfont tool's way into keyed files: one keyed-file session at a time, run inside the
// folder that holds the files. The programs open their files by fixed names in the current
// directory and the layer uses a name only up to 66 characters, so the tool does the same:
// it changes into the folder for the session and back when the session ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "keyed/keyed.h"

namespace glyphfont {

// A keyed-file session: the kit, without a console (a fatal error halts it and writes
// KEYFILE.ERR; nothing is drawn and no key awaited). The working directory is `dir` from Enter
// until the session is destroyed, which changes back.
struct KeyedSession {
  keyed::Kit kit;
  int saved_cwd = -1;     // descriptor of the directory to return to; -1 while not entered
  int program_lock = -1;  // holds the lock on the program's record file (TakeProgramFiles)

  KeyedSession();
  ~KeyedSession();
  KeyedSession(const KeyedSession&) = delete;
  KeyedSession& operator=(const KeyedSession&) = delete;
};

// Changes into `dir` and starts the kit. False with `error` when the folder cannot be entered.
bool Enter(KeyedSession& session, std::string_view dir, std::string* error);

// False with `error` naming the error number and the file when a fatal keyed-file error has
// halted the session; `file` is the file the operations were on.
bool StillRunning(const KeyedSession& session, std::string_view file, std::string* error);

// Before the tool writes a program's files: the lock on its record file `data_name` is taken for
// the session (files/file_lock.h), so that the tool never writes under a running program; then
// a log the program `program` left after a crash ("KESTOVA": "KESTOVA.LOG", in the current
// directory) is applied and emptied, as the program's own start would, so that the program's
// next start never writes the log's older images over what the tool wrote. No record file yet:
// nothing to lock. No log, or an empty one: nothing applied. False with `error` when another
// program holds the lock ("KESTOVA.DAT is in use by another program") or applying the log met
// a fatal error.
bool TakeProgramFiles(KeyedSession& session, std::string_view data_name, std::string_view program,
                      std::string* error);

enum class HeaderCheck { kAbsent, kFits, kWrongKind };
// Looks at the header of `name` (in the current directory) without the keyed layer: absent,
// a keyed file of `record_size` bytes a record, or anything else (then `error` says what).
HeaderCheck CheckHeader(std::string_view name, uint16_t record_size, std::string* error);

}  // namespace glyphfont
