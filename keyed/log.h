// The write-ahead log: one file beside a program's record file and its two indexes ("TELVARIN.LOG"
// beside "TELVARIN.DAT", ".I3", ".I7") that makes each command's changes to the three files one
// unit. While a command runs, every byte it writes to a logged file (records, headers, index
// pages, pages the cache evicts in the middle of the command) is kept pending; reads of the file
// see the pending bytes. The commit at the end of the command appends the pending images (each
// narrowed to the bytes that differ from what the file holds, unless a frame of the command is
// in the log already) and a commit mark to the log and syncs the log, once (its data:
// fdatasync); then it writes the images to the three files without a sync, so any reader of
// the files sees them current after every command. A checkpoint syncs the files and empties
// the log: when the log passes 64 MiB after a commit (the log is then used again from its start,
// keeping its length, so that commits rewrite it in place), and when the files are closed (the
// log is cut to no bytes).
//
// Terms:
//   round          The log's frames between two checkpoints: a header with a salt of its own,
//                  then frames that carry that salt, numbered from 0 and checksummed in a chain.
//                  The first frames after a checkpoint start the next round (StartRound).
//   committed end  A file's length as the last commit left it (or as it was found, for a file
//                  no command changed yet). Not known after a create that gives up a file of
//                  unknown length, until its first commit.
//   pending        The changes of the command running that no commit holds yet: images by
//                  offset and the lowest cut, in memory or as uncommitted frames of the round.
//                  Every read of the file sees them over what the file holds.
//   spill          What a command does once its pending bytes in memory pass a bound (4 MiB: a
//                  load, a rebuild): each image goes to the log as an uncommitted frame, or as a
//                  straight write; memory is then free of them (Spill).
//   straight write Bytes past a file's committed end written to the file before the commit
//                  that counts them. Recovery cuts them off again, to the end a lengths frame
//                  names, unless that commit came. A spill sends them in runs, and so does a
//                  commit that has at least 256 KiB of them in memory (SpillStraight: a big
//                  first flush writes its new bytes once, not to the log and then the file);
//                  once the command's lengths frame is synced, a rewrite of such bytes the
//                  file already holds goes to it at once.
//   fresh file     A file the command running created (it did not exist): until its first
//                  commit its writes reach it at once as well as being pending. Once a spill
//                  comes, or its commit holds at least 256 KiB of it, it is frameless: the
//                  file has every byte, so none is held or framed, no cut of it is logged (it
//                  was created empty), and the commit syncs it before it names its length.
//
// States of the log (Log in keyed/log_state.h):
//   closed         The kit has no log. LogOpen recovers the log and leaves it empty.
//   empty          No round: the file holds no bytes, or a header of zeros with frames of
//                  earlier rounds and zeros after it. The first commit or spill starts a round.
//   in a round     A header and frames of one salt: the committed commands since the last
//                  checkpoint, then perhaps the command running's uncommitted frames. A commit
//                  that leaves the log past 64 MiB, a spill that meets a cut of this round before
//                  its command's first frame (Checkpoint), make it empty again; LogClose cuts
//                  it to no bytes and closes it.
//
// States of a logged file (LoggedFile in keyed/log_state.h), from joining the log to leaving:
//   joined         Opened for writing while the kit has a log (LogAttach): its number and name
//                  in the log, its length not yet learned, nothing pending. LogLearnLength (or
//                  its first write) learns the length: clean. A create joins with its old bytes
//                  given up as a pending cut to 0: pending.
//   clean          Nothing pending: the file's length, what it holds and its committed end
//                  agree. A write (FileWriteAt) or a cut makes it pending.
//   pending        Changes held in memory, seen by reads; the file holds what the last commit
//                  left (a fresh file: the writes too). LogCommit applies them: clean, unsynced.
//                  Past the bound Spill moves them out of memory: spilled.
//   spilled        Part of its pending bytes are uncommitted frames in the log, and, after a
//                  synced lengths frame naming its committed end, bytes past that end may be in
//                  the file (straight writes). Later writes are pending again in memory and
//                  spill again. LogCommit: clean, unsynced. A crash: the next start drops the
//                  frames and cuts the straight bytes off.
//   unsynced       (with clean or pending) Written since its last sync: the log's committed
//                  images cover it. Checkpoint, or LogBeforeClose when it is closed, syncs it.
//   detached       Closed (LogDetach): it keeps its number and name in the log, and a file
//                  opened again by the same name is the same file of the log (joined again,
//                  its lengths known).
//
// Invariants, one rule each (cited by number where the code relies on them):
//   1. No byte of a command reaches a logged file, through a write or through a mapping, before
//      the log sync that covers it, but for the straight writes of 6 and the fresh files of 11:
//      the files hold the effect of the commands committed and applied, plus at most the
//      images of the last commit, which the log has.
//   2. Every byte a file holds that no checkpoint has synced is in a committed image of the
//      round, or past the file's committed end.
//   3. The log is emptied only after every file written since the last checkpoint is synced,
//      and the folder when a file was created in it.
//   4. An emptied log is synced before the next round's first frame is written, so that no
//      frame of an earlier round can be read.
//   5. A commit with nothing pending writes and syncs nothing.
//   6. Bytes reach a file before their commit only past its committed end, and only when that
//      end is known (a straight write).
//   7. A straight write to a file comes only after a synced lengths frame of the command
//      running names the file's committed end.
//   8. A straight write to a file comes only while no cut of it is in this round of the log,
//      logged or pending: a replayed cut would wipe what the log does not hold.
//   9. A straight write never covers bytes a frame of the command running holds: the replayed
//      frame would put its older bytes back. A pending run never grows across its file's
//      committed end, so no frame holds bytes on both sides of it.
//  10. A file that took straight writes, or a frameless fresh file, is synced before the
//      commit that counts them.
//  11. A fresh file gets its writes at once until its first commit, so that it opens even if
//      that commit never comes; it holds no committed byte to lose.
//  12. A failed write or sync of the log is fatal before anything of its command reaches the
//      files.
//  13. A failed write to a file while a commit is applied is fatal after the log holds that
//      commit, which the next start applies again.
//  14. A commit writes only inside the log file: the growth's zeros are synced before any
//      commit is written over them.
//  15. The blocks a commit writes hold, in front of its frames, the bytes already there, so no
//      commit, torn or lost, changes a byte of an earlier one.
//
// The log file never grows in a commit. It grows ahead of its commits, in steps of 1 MiB: zeros
// written (real writes, so that no block of it waits for its first write; around the system's
// cache, as the commits are, where it allows) and synced on their own, so that a commit overwrites
// blocks the file already has and its sync records no new length (on ext4 a sync that must also
// journal a new length costs nearly twice one that need not). A step is one sync more every few
// hundred commands, the log's upkeep with the checkpoints. The zeros after the last frame end the
// log as a torn tail does (no frame has kind 0), so every reader reads such a log unchanged. Only
// the uncommitted frames of a long command (a load, a rebuild) grow the file as they are written.
//
// Commits are written around the system's cache (O_DIRECT, a second descriptor of the log opened
// through the seam), in whole 4 KiB blocks: the round's bytes since its last whole block again in
// front of the frames (the same bytes, so that a write torn at any sector keeps them), zeros after
// them to the block's end, which the next commit overwrites. The sync then has no pages to write
// back, only the device's flush to wait for. Where the file system does not allow it the commits
// and the growth go through the cache as every other write of the log does; the log is read through
// the cache (its first descriptor), which such writes keep current. The log is never mapped: a sync
// of pages dirtied through a mapping costs nearly twice that of the same pages written.
//
// After a clean close the log is cut to no bytes, as after a recovery: its zeros are not kept
// for the next start. "No log with anything in it after a clean close" stays true in the plain
// sense (an empty file) for keycheck, the tools and anyone listing the folder, and the next
// start pays one growth step (about a millisecond) to have them again.
//
// Log format (all integers little-endian):
//   Header, 32 bytes, at offset 0:
//   | offset | width | field                                                            |
//   |--------|-------|------------------------------------------------------------------|
//   | 0      | 8     | magic "KEYEDLOG"                                                 |
//   | 8      | 4     | version, 1                                                       |
//   | 12     | 4     | salt: new at every start of the log, so no frame of an earlier   |
//   |        |       | round passes                                                     |
//   | 16     | 4     | checksum of bytes 0-15                                           |
//   | 20     | 12    | zeros                                                            |
//   Frames follow one after another, each a 32-byte frame header and its payload:
//   | 0      | 4     | kind: 1 name, 2 image, 3 cut, 4 commit, 5 lengths                |
//   | 4      | 4     | file number in this log (commit, lengths: how many files listed) |
//   | 8      | 8     | image: offset in the file; cut: the length the file is cut to     |
//   | 16     | 4     | payload length in bytes                                          |
//   | 20     | 4     | the header's salt                                                |
//   | 24     | 4     | sequence: frames before this one in the log                      |
//   | 28     | 4     | checksum of bytes 0-27 and the payload, chained: it starts from  |
//   |        |       | the checksum of the frame before (the header's for the first)    |
//   Payloads: name, the file's name as the program opened it (the file number's meaning for
//   the rest of the log); image, the bytes to write at the offset; cut, none; commit, for
//   each file of the log its number (4 bytes) and its length after the command (8 bytes);
//   lengths, the same entries with each file's length at the last commit (all ones: not
//   known), written and synced before a command sends bytes straight past those ends.
//   A header of zeros is an empty log: a checkpoint writes it, synced, before the next round.
//   After the last frame: zeros (the file's growth and a commit's last block), or frames of an
//   earlier round (another salt); either ends the log.
//
// Recovery, when the log is opened (LogOpen), before any file of the program is. Nothing read
// from the log is trusted: the log is read front to back in blocks of 1 MiB (keyed/log_scan.h),
// every length is bounded by what its kind holds before it is used, and no frame is kept in
// memory.
//   0. The log's name must be a regular file, opened without following a link; one that is
//      neither empty, nor zeros (as a growth or a checkpoint leaves it), nor a log's header is
//      a user's file: refused (1007), left as it is.
//   1. Read the header; a missing one (zeros) means an empty log (go to 5); one whose magic
//      and version hold but not its checksum was changed: refused (1009).
//   2. Read frames while salt, sequence and chained checksum hold and the payload is whole;
//      the first frame that fails ends the log (a torn or unsynced tail). The end of the last
//      commit frame is the end of what counts; frames after it are dropped, but for the names
//      and lengths frames among them. Refused, with nothing applied:
//        - a name frame naming a file that is not one of the program's (LogOpen's `files`),
//          with a slash or longer than the layer's names: the log is another's (1008);
//        - a whole frame past its kind's bounds (a name of 66 bytes, an image of 1 MiB, a
//          commit or lengths frame of 12 bytes a file, offsets and lengths inside the largest
//          file), or one changing a file no frame names (1009);
//        - a frame that fails in front of two whole later commits (found again, past a changed
//          header, by the frame that chains on to it): only the last commit can be torn, since
//          each is written once the one before it is synced, so this is damage (1009);
//        - a file the counted frames change that is missing, when they did not make it afresh
//          (cut it to no bytes before anything else): the log holds its changes, not the
//          file (1010); and a length past what the file and the images hold (1009).
//   3. Apply the counted frames in log order: images written at their offsets, cuts made.
//   4. Cut each file to its length in the last commit, or to the length a lengths frame after
//      it names (an unfinished command's bytes past the ends cut off); a file only such a
//      frame names may be missing and stays so. Sync every file written.
//   5. Empty the log (cut to 0 bytes) and sync it.
//   6. When none of the program's files holds a byte, remove the empty ones: a first start
//      stopped before its first commit left them so (below), and the program makes them again.
// Recovery is idempotent: a recovery that is itself interrupted is run again from step 1 at
// the next start, with the same result, since nothing of the log is given up before step 5.
//
// A file the kit creates under the log (there was none) is named in the log with a lengths
// frame giving it no bytes, written and synced (the folder synced first, so that its name and
// the log's last), before anything is written to it: a start after a crash before the first
// commit that names it cuts it back to nothing, never leaves it half written. No checkpoint
// comes before that commit. The cut to nothing its create makes is logged only with frames of
// its bytes, for a small first commit; a frameless one has none, so a recovery never replays
// a cut over bytes that only the file holds.
//
// Creates with truncation (DataCreate, IndexCreate, the rebuild's fresh index) open the file
// without truncating it: the cut is a pending change like a write, and reaches the file with
// the commit, so a rebuild killed before its commit leaves the old index whole. The load and
// the dump close and reopen the files: a close commits what is pending, syncs the file and
// keeps its place in the log, and a file reopened by the same name is the same file of the log.
// A load is one command: killed before its commit it leaves none of its records.
//
// Read-only readers (the zoom over KESTOVA's files, keycheck, glyphfont's reads) cannot replay
// a log: after a crash between a commit and its application they see the files as the last
// applied commit left them, which is sound but older. The program applies the rest at its
// next start.
//
// Every writer of a program's files (the two programs, glyphfont) runs under the program's log,
// and each of its commands is a commit. A kit without a log (the layer's own tests and
// benchmarks) writes its files directly and syncs each at its flush, with no crash ordering of
// its own: ended between writes, it may leave a header that names a freed slot now holding a
// record, which keycheck reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "keyed/keyed.h"

namespace keyed {

// The name of the log of the program `program` beside its files: "TELVARIN" gives
// "TELVARIN.LOG". Every program and tool that opens or reads a program's log names it so.
std::string LogFileName(std::string_view program);

// Opens the log `name` for the kit's files from now on, recovering first (above); a missing
// log is created and the folder synced. `files` are the names the program opens its files by
// (its record file and indexes, in the log's folder): a log naming any other file is not
// applied. Answers the number of committed commands that were applied. Any failure is fatal
// with the system's error number, naming the log or the file; a log that is refused (below) is
// fatal with 1007 to 1010, the log named and what is wrong with it, nothing of it applied and
// no file created, written or cut.
int LogOpen(Kit& kit, std::string_view name, const std::vector<std::string>& files);
// Commits the changes pending in every logged file as one unit: one log write, one sync, then
// the files written. Nothing pending: nothing happens. Without a log nothing happens.
void LogCommit(Kit& kit);
// What a program's command ends with: the record file's header and the indexes' pages and
// headers staged, then one commit. Without a log: DataFlush and each IndexFlush, as before.
void FlushTogether(Kit& kit, DataFile& data, std::initializer_list<IndexFile*> indexes);
// After the logged files are closed: a checkpoint (the log emptied) and the log closed.
void LogClose(Kit& kit);
// Closes the log's descriptor without writing anything (a fatal error, KitRelease).
void LogAbandon(Kit& kit);
// For tests: the pending bytes held in memory before they leave it (4 MiB), the log's
// length past which a commit is followed by a checkpoint (64 MiB) and the step the log file
// grows by (1 MiB), so that short sessions reach those paths too.
void LogSetBounds(Kit& kit, size_t spill_bytes, uint64_t checkpoint_bytes, uint64_t growth_bytes);

// The number of committed commands a log holds (what the next start would apply), for tools
// that check files; -1 when the log cannot be read. Reads the log only, through `seam`.
int LogCommittedCommands(FileSeam& seam, std::string_view name,
                         const std::vector<std::string>& files);

}  // namespace keyed
