// The load file: a raw copy of a program's records, one block of R bytes per record, no
// header, no separators, no trailer. Block k (from 0) holds bytes k*R .. k*R + R - 1:
//
//   | offset | width | content                                                    |
//   |--------|-------|------------------------------------------------------------|
//   | 0      | 4     | the record prefix, as the record file holds it              |
//   | 4      | R - 4 | the record's fields, each a length byte and its characters  |
//
// A dump writes the live records in record-number order; a load reads blocks until fewer than
// R bytes remain and ignores such a remainder. Both go through the keyed layer's file seam,
// so that tests can make any of its calls fail.
//
// Errors are reported as the DOS run time numbered them (see RunTimeError); the caller decides
// whether they end the program or are ignored.
#pragma once

#include <cstdint>
#include <string_view>

#include "keyed/keyed.h"

namespace forms {

// Run-time error numbers of load-file I/O.
constexpr int kRunTimeFileNotFound = 2;
constexpr int kRunTimePathNotFound = 3;
constexpr int kRunTimeTooManyOpenFiles = 4;
constexpr int kRunTimeAccessDenied = 5;
constexpr int kRunTimeInvalidHandle = 6;
constexpr int kRunTimeDiskReadError = 100;
constexpr int kRunTimeDiskWriteError = 101;
constexpr int kRunTimeWriteProtected = 150;

enum class LoadFileStep { kOpen, kCreate, kRead, kWrite, kClose };

// The run-time error number for the errno value `error` of a failed `step`:
//   ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4; EACCES, EPERM, EISDIR,
//   ETXTBSY, EEXIST 5; EBADF 6; EROFS 150; anything else (EIO, ENOSPC, EFBIG, ...) 100 for a
//   read and 101 for every other step (an open or a close that fails leaves data unread or
//   unwritten). `error` 0 stands for a short transfer: 100 on a read, 101 otherwise.
int RunTimeError(LoadFileStep step, int error);

// One pass of a load or a dump; `error` is 0 or the run-time number of the first failure.
struct LoadFileOutcome {
  int error = 0;
  int32_t blocks = 0;  // whole blocks read (load) or written (dump)
};

// Reads the load file `name` block by block into `record` (R = file.record_size bytes) and
// appends each whole block to `file` unchanged, prefix included, until fewer than R bytes are
// left. The first failure ends the reading: a file that cannot be opened appends nothing, a
// failed read appends nothing more; the file is closed in every case where it was opened.
// A failed close is reported too (the earlier error, if any, wins). `record` ends holding the
// last whole block read, as the record buffer of the form does after a load.
LoadFileOutcome AppendFromLoadFile(keyed::Kit& kit, keyed::DataFile& file, std::string_view name,
                                   uint8_t* record);

// Creates the load file `name` (replacing an existing one) and writes every live record of
// `file`, slots 1 .. DataLength - 1 that are not on the free chain, as one block each, read
// through `record`. With `stop_at_first_error` the dump ends at the first failure (the file
// is still closed when it was created). Without it every live record is read to the end, so
// that `record` ends holding the last one, but from the first failure on nothing more is
// written: a file that cannot be created receives nothing.
LoadFileOutcome DumpToLoadFile(keyed::Kit& kit, keyed::DataFile& file, std::string_view name,
                               uint8_t* record, bool stop_at_first_error);

}  // namespace forms
