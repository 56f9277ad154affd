// What the fuzz targets share: a scratch folder of their own that is the current directory
// while they run (the keyed layer writes "KEYFILE.ERR" there), and whole-file writes.
#pragma once

#include <string>
#include <string_view>

namespace fuzz {

// Makes a fresh folder (on /dev/shm when there is one, so that a commit costs nothing), makes
// it the current directory and removes it with everything in it when the process exits.
// Only the first call does anything. Call it from the first input, not before: libFuzzer
// reads its corpus folders after LLVMFuzzerInitialize. It also writes new inputs and crash
// files into them later, so name them (and -artifact_prefix) by absolute paths.
void EnterScratchFolder();

// Writes `bytes` as the whole file `name` in the current directory; aborts when it cannot,
// since a fuzz run without its files would test nothing.
void WriteWholeFile(const std::string& name, std::string_view bytes);

// The whole file `name` (empty when it cannot be read).
std::string ReadWholeFile(const std::string& name);

// What the file `name` holds, as a short text that two files share only when their lengths and
// bytes are the same (a hole reads as zeros): its length and a hash of its blocks that are not
// all zeros. Read in small pieces, skipping holes, so that a file a log made sparse and long
// (which the layer may do) costs neither the memory nor the time of its length.
std::string FileFingerprint(const std::string& name);

// Ends the process with a report on standard error: the way a target says an input broke a
// promise of the code under test that no sanitizer would notice.
[[noreturn]] void Broken(const char* what);

}  // namespace fuzz
