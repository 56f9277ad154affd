/*
 * Runs keyed-file work inside one folder and turns a halted kit into an error text. Enter comes
 * first, since it makes the folder current and starts the kit; a command that writes then calls
 * TakeProgramFiles and finishes with EndProgramFiles or GiveUpProgramFiles. The session object
 * carries the kit, the lock and the log's name between these calls, and its destructor undoes what
 * Enter did. CheckHeader stands apart: it reads a file through a plain stream and needs no kit.
 */
#include "tools/glyphfont/keyed_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "files/file_lock.h"
#include "files/file_names.h"
#include "keyed/log.h"

namespace glyphfont {

std::function<void(keyed::Kit&)> session_watch;

KeyedSession::KeyedSession() = default;

KeyedSession::~KeyedSession() {
  // Still -1 when Enter was not called or failed, and then there is neither a kit to release nor a
  // folder to leave.
  if (saved_cwd >= 0) {
    keyed::KitRelease(kit);
    if (::fchdir(saved_cwd) != 0) {
      // Nothing sensible is left to do: the caller's later paths are absolute or fail loudly.
    }
    ::close(saved_cwd);
  }
  if (program_lock >= 0) ::close(program_lock);  // the files are closed: the lock can go
}

bool Enter(KeyedSession& session, std::string_view dir, std::string* error) {
  const std::string path(dir.empty() ? "." : dir);
  // A descriptor, not a path, so that the way back holds even if the directory is renamed
  // meanwhile.
  const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) {
    *error = std::string("cannot remember the current directory: ") + std::strerror(errno);
    return false;
  }
  if (::chdir(path.c_str()) != 0) {
    *error = "cannot enter the folder " + path + ": " + std::strerror(errno);
    ::close(here);
    return false;
  }
  // Set only once the folder has been entered: from here the destructor owns the descriptor, while
  // the failures above leave it nothing to undo.
  session.saved_cwd = here;
  keyed::KitInit(session.kit);
  if (session_watch) session_watch(session.kit);
  return StillRunning(session, "", error);
}

bool StillRunning(const KeyedSession& session, std::string_view file, std::string* error) {
  if (!session.kit.halted) return true;
  *error = "keyed-file error " + std::to_string(session.kit.last_error);
  if (!file.empty()) *error += " on " + std::string(file);
  *error += " (KEYFILE.ERR in the folder has the details; keycheck checks the file)";
  return false;
}

bool TakeProgramFiles(KeyedSession& session, const std::vector<std::string>& files,
                      std::string_view program, std::string* error) {
  // The list must not be empty; its first name is the one the in-use message shows.
  const std::string& data_name = files.front();
  const std::string log_name = keyed::LogFileName(program);
  // A second call in the same session keeps the lock it already holds.
  if (session.program_lock < 0) {
    switch (files::LockFile(log_name, &session.program_lock)) {
      case files::LockResult::kHeldByAnother:
        *error = std::string(data_name) + " is in use by another program";
        return false;
      case files::LockResult::kNotAFile:
        *error = std::string(log_name) +
                 " is not a log of this program (a link, a folder or a device): move it away";
        return false;
      default:
        break;  // a log that cannot be made is the log's open to report
    }
  }
  session.program_files = files;
  session.log_name = log_name;
  keyed::LogOpen(session.kit, log_name, files);
  return StillRunning(session, log_name, error);
}

bool EndProgramFiles(KeyedSession& session, std::string* error) {
  keyed::LogClose(session.kit);
  return StillRunning(session, session.log_name, error);
}

bool GiveUpProgramFiles(KeyedSession& session, keyed::DataFile& data,
                        std::initializer_list<keyed::IndexFile*> indexes, bool created,
                        std::string* error) {
  // Needs an earlier TakeProgramFiles, whose file and log names are used again below. The
  // program's lock stays held throughout, so the log is reopened under the same lock.
  keyed::Kit& kit = session.kit;
  keyed::KitGiveUp(kit);  // the closes below only release the descriptors
  for (keyed::IndexFile* index : indexes) keyed::IndexClose(kit, *index);
  keyed::DataClose(kit, data);
  // What a crash there would leave, mended as the program's next start mends it: the command's
  // frames dropped, its bytes past the files' committed ends cut off.
  keyed::KitInit(kit);
  keyed::LogOpen(kit, session.log_name, session.program_files);
  keyed::LogClose(kit);
  if (!StillRunning(session, session.log_name, error)) return false;
  // Reached only after the recovery succeeded. A file that is already gone (ENOENT) counts as
  // removed.
  if (created) {
    for (const std::string& name : session.program_files) {
      if (::unlink(files::ResolveFileName(name).c_str()) != 0 && errno != ENOENT) {
        *error = "cannot remove " + name + ": " + std::strerror(errno);
        return false;
      }
    }
  }
  return true;
}

HeaderCheck CheckHeader(std::string_view name, uint16_t record_size, std::string* error) {
  const std::string resolved = files::ResolveFileName(name);
  std::ifstream in(resolved, std::ios::binary);
  if (!in) return HeaderCheck::kAbsent;
  char header[14];
  in.read(header, sizeof header);
  const std::string file(name);
  if (in.gcount() < static_cast<std::streamsize>(sizeof header)) {
    *error = file + " is too short to be a keyed file";
    return HeaderCheck::kWrongKind;
  }
  // The record size is stored low byte first: 900 is 0x84 0x03, that is 132 + 3 * 256. The casts
  // to uint8_t keep a byte such as 0x84 from turning negative where char is signed.
  const unsigned stored = static_cast<uint8_t>(header[12]) |
                          static_cast<unsigned>(static_cast<uint8_t>(header[13])) << 8;
  if (stored != record_size) {
    *error = file + " holds records of " + std::to_string(stored) + " bytes, not " +
             std::to_string(record_size) + ": it is not the file the name says";
    return HeaderCheck::kWrongKind;
  }
  // The header fills a whole record, so 14 readable bytes are not enough: a 900-byte-record file
  // of 500 bytes is refused here.
  in.seekg(0, std::ios::end);
  if (in.tellg() < static_cast<std::streamoff>(record_size)) {
    *error = file + " ends inside its header record";
    return HeaderCheck::kWrongKind;
  }
  return HeaderCheck::kFits;
}

}  // namespace glyphfont
