#include "tools/glyphfont/keyed_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "files/file_lock.h"
#include "files/file_names.h"
#include "keyed/log.h"

namespace glyphfont {

KeyedSession::KeyedSession() = default;

KeyedSession::~KeyedSession() {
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
  session.saved_cwd = here;
  keyed::KitInit(session.kit);
  return StillRunning(session, "", error);
}

bool StillRunning(const KeyedSession& session, std::string_view file, std::string* error) {
  if (!session.kit.halted) return true;
  *error = "keyed-file error " + std::to_string(session.kit.last_error);
  if (!file.empty()) *error += " on " + std::string(file);
  *error += " (KEYFILE.ERR in the folder has the details; keycheck checks the file)";
  return false;
}

bool TakeProgramFiles(KeyedSession& session, std::string_view data_name, std::string_view program,
                      std::string* error) {
  if (session.program_lock < 0 &&
      files::LockFile(data_name, &session.program_lock) == files::LockResult::kHeldByAnother) {
    *error = std::string(data_name) + " is in use by another program";
    return false;
  }
  const std::string log_name = keyed::LogFileName(program);
  struct stat info;
  const std::string path = files::ResolveFileName(log_name);
  if (::stat(path.c_str(), &info) != 0 || info.st_size == 0) return true;
  keyed::LogOpen(session.kit, log_name);
  keyed::LogClose(session.kit);
  return StillRunning(session, log_name, error);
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
  const unsigned stored = static_cast<uint8_t>(header[12]) |
                          static_cast<unsigned>(static_cast<uint8_t>(header[13])) << 8;
  if (stored != record_size) {
    *error = file + " holds records of " + std::to_string(stored) + " bytes, not " +
             std::to_string(record_size) + ": it is not the file the name says";
    return HeaderCheck::kWrongKind;
  }
  in.seekg(0, std::ios::end);
  if (in.tellg() < static_cast<std::streamoff>(record_size)) {
    *error = file + " ends inside its header record";
    return HeaderCheck::kWrongKind;
  }
  return HeaderCheck::kFits;
}

}  // namespace glyphfont
