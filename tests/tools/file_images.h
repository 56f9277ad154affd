// Record files and index files built byte by byte in memory, for the keycheck tests: a sound
// file to start from, which a test then damages in exactly one way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/keycheck/check.h"

namespace keycheck_test {

using keycheck::IndexEntry;

// A record file in memory: records[0] is the header, every record record_size bytes.
struct FileImage {
  int record_size = 0;
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> tail;  // bytes after the last whole record (a partial record)
};

void Put32(std::vector<uint8_t>& bytes, size_t offset, int32_t value);
int32_t Get32(const std::vector<uint8_t>& bytes, size_t offset);

// A fresh file: the header alone (first free -1, free count 0, root 0, record size R).
FileImage NewFile(int record_size);
void SetHeader(FileImage& image, int32_t first_free, int32_t free_count, int32_t root);
int32_t FirstFree(const FileImage& image);
int32_t FreeCount(const FileImage& image);
int32_t Root(const FileImage& image);
// Adds `record` (cut or zero-padded to R) at the end; returns its number.
int32_t Append(FileImage& image, std::vector<uint8_t> record);
// Erases slot `number` as the layer does: it names the chain's old head, the header names it.
void Erase(FileImage& image, int32_t number);
// Writes the whole image (and its tail) to `path`.
void WriteImage(const FileImage& image, const std::string& path);

// An index page taken apart. `count_byte` and `length_byte` -1: the true count and length.
struct Item {
  int32_t record = 0;
  int32_t right = 0;
  std::string key;
  int length_byte = -1;
};
struct Page {
  int32_t leftmost = 0;
  std::vector<Item> items;
  int count_byte = -1;
};
std::vector<uint8_t> EncodePage(int key_length, const Page& page);
// Takes page bytes apart (at most 50 items; key lengths cut to K).
Page DecodePage(int key_length, const std::vector<uint8_t>& bytes);
Page ReadPage(const FileImage& image, int key_length, int32_t page);
void WritePage(FileImage& image, int key_length, int32_t page, const Page& content);

// How full the pages of a built tree are: kSparse about 25 items a page, kFull about 50.
enum class Fill { kSparse, kFull };

// Appends to `image` the pages of a sound tree holding `entries` (sorted, distinct), leaves
// first and its root last; returns the root page (0 for no entries). Every page but the root
// holds 25..50 items and every leaf lies at one depth.
int32_t AddTree(FileImage& image, int key_length, const std::vector<IndexEntry>& entries,
                Fill fill = Fill::kSparse);
// A whole index file: a fresh header, the tree, the root in the header.
FileImage BuildIndex(int key_length, std::vector<IndexEntry> entries, Fill fill = Fill::kSparse);

// Entries with keys "000000000", "000000001", ... (key_length digits, so at most 10^K of
// them) and records 1, 2, ...
std::vector<IndexEntry> NumberedEntries(int count, int key_length = 9);

// A temporary folder, removed with everything in it when it goes out of scope.
struct TempFolder {
  std::string path;
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

}  // namespace keycheck_test
