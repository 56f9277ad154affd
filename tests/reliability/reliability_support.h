// What the reliability tests share: a scratch folder that is the current directory for a
// test, and whole-file helpers.
#pragma once

#include <string>

namespace reliability {

// Makes a fresh folder (on /dev/shm when there is one, so that the thousands of commits of a
// fault countdown cost nothing) and makes it the current directory; goes back and removes it
// with everything in it afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  // Removes every file in the folder.
  void Empty() const;

 private:
  std::string path_;
  std::string previous_;
};

std::string ReadFileText(const std::string& name);
bool FileExists(const std::string& name);

}  // namespace reliability
