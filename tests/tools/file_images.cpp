/*
 * Builds record and index files as byte vectors and writes them to disk, so that tests can change
 * single bytes before a checker reads them. NewFile makes the header record, Append and Erase work
 * on the slots behind it, and AddTree encodes pages bottom up through EncodePage and Append. The
 * header lives only in records[0], so every function that touches the free chain or the root goes
 * through those bytes. BuildIndex joins the steps, and WriteImage puts the result in a file, often
 * inside a TempFolder.
 */
#include "tests/tools/file_images.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace keycheck_test {

// Lowest byte first: 258 becomes 02 01 00 00, and -1 becomes four FF bytes.
void Put32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

int32_t Get32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t bits = 0;
  // Widened to unsigned before the shift, since a byte of 0x80 or more moved up 24 bits would not
  // fit a signed int.
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
  return static_cast<int32_t>(bits);
}

FileImage NewFile(int record_size) {
  FileImage image;
  image.record_size = record_size;
  std::vector<uint8_t> header(static_cast<size_t>(record_size), 0);
  Put32(header, 0, -1);
  // The size takes two bytes, low one first: 905 is 0x389, stored as 89 03. `record_size` must be
  // at least 14, or these writes run past the header.
  header[12] = static_cast<uint8_t>(record_size & 0xFF);
  header[13] = static_cast<uint8_t>(record_size >> 8);
  image.records.push_back(header);
  return image;
}

void SetHeader(FileImage& image, int32_t first_free, int32_t free_count, int32_t root) {
  Put32(image.records[0], 0, first_free);
  Put32(image.records[0], 4, free_count);
  Put32(image.records[0], 8, root);
}

int32_t FirstFree(const FileImage& image) {
  return Get32(image.records[0], 0);
}
int32_t FreeCount(const FileImage& image) {
  return Get32(image.records[0], 4);
}
int32_t Root(const FileImage& image) {
  return Get32(image.records[0], 8);
}

int32_t Append(FileImage& image, std::vector<uint8_t> record) {
  record.resize(static_cast<size_t>(image.record_size), 0);
  image.records.push_back(std::move(record));
  return static_cast<int32_t>(image.records.size() - 1);
}

void Erase(FileImage& image, int32_t number) {
  std::vector<uint8_t>& slot = image.records.at(static_cast<size_t>(number));
  std::fill(slot.begin(), slot.end(), 0);
  // The link is written before the header changes, while FirstFree still gives the old head.
  // Erasing 1 and then 2 leaves slot 2 naming 1, and the header naming 2 with a count of 2.
  Put32(slot, 0, FirstFree(image));
  SetHeader(image, number, FreeCount(image) + 1, Root(image));
}

void WriteImage(const FileImage& image, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    ADD_FAILURE() << "cannot write " << path;
    return;
  }
  // Each record goes out at its own length, so one resized by a test shifts all that follow.
  for (const auto& record : image.records) std::fwrite(record.data(), 1, record.size(), file);
  if (!image.tail.empty()) std::fwrite(image.tail.data(), 1, image.tail.size(), file);
  std::fclose(file);
}

std::vector<uint8_t> EncodePage(int key_length, const Page& page) {
  std::vector<uint8_t> bytes(static_cast<size_t>(keycheck::PageSize(key_length)), 0);
  // Items past the fiftieth are not encoded, but the count byte still includes them: 51 items give
  // 51.
  bytes[0] = static_cast<uint8_t>(page.count_byte >= 0 ? page.count_byte : page.items.size());
  Put32(bytes, 1, page.leftmost);
  for (size_t i = 0; i < page.items.size() && i < keycheck::kPageItems; ++i) {
    const Item& item = page.items[i];
    // With key length 9 an item takes 18 bytes: the first starts at 5, the second at 23, and the
    // fiftieth at 887 ends at 905, the page size.
    size_t slot = 5 + i * static_cast<size_t>(key_length + 9);
    Put32(bytes, slot, item.record);
    Put32(bytes, slot + 4, item.right);
    bytes[slot + 8] =
        static_cast<uint8_t>(item.length_byte >= 0 ? item.length_byte : item.key.size());
    std::copy_n(item.key.begin(), std::min<size_t>(item.key.size(), key_length),
                bytes.begin() + static_cast<long>(slot + 9));
  }
  return bytes;
}

Page DecodePage(int key_length, const std::vector<uint8_t>& bytes) {
  Page page;
  page.leftmost = Get32(bytes, 1);
  // A count byte of 200 is read as 50, which keeps the loop inside the page.
  int count = std::min<int>(bytes[0], keycheck::kPageItems);
  for (int i = 0; i < count; ++i) {
    size_t slot = 5 + static_cast<size_t>(i) * static_cast<size_t>(key_length + 9);
    Item item;
    item.record = Get32(bytes, slot);
    item.right = Get32(bytes, slot + 4);
    int length = std::min<int>(bytes[slot + 8], key_length);
    item.key.assign(bytes.begin() + static_cast<long>(slot + 9),
                    bytes.begin() + static_cast<long>(slot + 9 + length));
    page.items.push_back(item);
  }
  return page;
}

Page ReadPage(const FileImage& image, int key_length, int32_t page) {
  return DecodePage(key_length, image.records.at(static_cast<size_t>(page)));
}

void WritePage(FileImage& image, int key_length, int32_t page, const Page& content) {
  image.records.at(static_cast<size_t>(page)) = EncodePage(key_length, content);
}

int32_t AddTree(FileImage& image, int key_length, const std::vector<IndexEntry>& entries,
                Fill fill) {
  if (entries.empty()) return 0;
  // One level as a row: children[i] before entries[i], children[i + 1] after it.
  std::vector<IndexEntry> row = entries;
  // Leaves have no children, so all their links are 0.
  std::vector<int32_t> children(row.size() + 1, 0);
  while (true) {
    const size_t m = row.size();
    // Pages of this level: enough that each holds 25..50 items, one separator between two.
    size_t pages = fill == Fill::kSparse ? std::max<size_t>(1, (m + 1) / 26) : (m + 1 + 50) / 51;
    // One entry between each two pages moves up a level. Sparse, 80 entries make 81 / 26 = 3 pages
    // with 78 items, 26 each; the 2 separators then fit in one root page.
    size_t items = m - (pages - 1);
    size_t base = items / pages, extra = items % pages;
    std::vector<IndexEntry> up;
    std::vector<int32_t> up_children;
    size_t pos = 0;
    for (size_t j = 0; j < pages; ++j) {
      size_t size = base + (j < extra ? 1 : 0);
      Page page;
      page.leftmost = children[pos];
      for (size_t k = pos; k < pos + size; ++k) {
        page.items.push_back(Item{row[k].record, children[k + 1], row[k].key});
      }
      int32_t number = Append(image, EncodePage(key_length, page));
      up_children.push_back(number);
      pos += size;
      // The separator is moved up, not copied. Stepping past it makes children[pos], the child on
      // its right, the leftmost child of the next page.
      if (j + 1 < pages) up.push_back(row[pos++]);
    }
    if (pages == 1) return up_children[0];
    row = std::move(up);
    children = std::move(up_children);
  }
}

FileImage BuildIndex(int key_length, std::vector<IndexEntry> entries, Fill fill) {
  FileImage image = NewFile(keycheck::PageSize(key_length));
  int32_t root = AddTree(image, key_length, entries, fill);
  SetHeader(image, -1, 0, root);
  return image;
}

std::vector<IndexEntry> NumberedEntries(int count, int key_length) {
  std::vector<IndexEntry> entries;
  for (int i = 0; i < count; ++i) {
    char digits[64];
    // Zero padding makes text order equal number order, as AddTree needs. The buffer would cut
    // keys longer than 63 digits.
    std::snprintf(digits, sizeof digits, "%0*d", key_length, i);
    entries.push_back({digits, i + 1});
  }
  return entries;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "keycheck-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a folder like " << pattern;
  path = pattern;
}

TempFolder::~TempFolder() {
  // The overload with an error code reports failures there, so cleaning up does not throw them
  // from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace keycheck_test
