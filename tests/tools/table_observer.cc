/*
 * Logs what the program does to one table by comparing writes and renames with the contents just
 * before them, then passes each call on unchanged to the host's file layer. open and close keep
 * the map from descriptor to path by which pwrite recognises the table; names are compared without
 * folder or ASCII letter case. A write can be logged as an append, a mark or an unmark, and a
 * rename onto the table as a pack.
 */
#include "table_observer.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_base(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') + 1);
  for (char& c : base) c = upper(c);
  return base;
}

uint32_t little(const std::string& b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = n; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Layout {
  uint32_t count = 0, header = 0, length = 0;
  bool read(const std::string& bytes) {
    if (bytes.size() < 12) return false;
    count = little(bytes, 4, 4);
    header = little(bytes, 8, 2);
    length = little(bytes, 10, 2);
    // A zero length is refused because pwrite divides by it.
    return length > 0;
  }
  // The counted records present in `bytes`.
  std::string record(const std::string& bytes, uint32_t n) const {
    const size_t at = header + size_t{n} * length;
    return at + length <= bytes.size() ? bytes.substr(at, length) : std::string();
  }
};

}  // namespace

TableObserver::TableObserver(std::string table_name, FILE* log)
    : table_name_(upper_base(table_name)), log_(log) {}

bool TableObserver::watched(const std::string& path) const {
  return upper_base(path) == table_name_;
}

void TableObserver::note(const std::string& line) {
  std::fputs((line + "\n").c_str(), log_);
  // Flushed line by line, so the notes made so far survive if the process is killed.
  std::fflush(log_);
}

int TableObserver::open(const std::string& path, int flags, mode_t mode) {
  const int fd = PosixFileSystem::open(path, flags, mode);
  if (fd >= 0) paths_[fd] = path;
  return fd;
}

int TableObserver::close(int fd) {
  paths_.erase(fd);
  return PosixFileSystem::close(fd);
}

ssize_t TableObserver::pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  auto it = paths_.find(fd);
  if (it != paths_.end() && watched(it->second)) {
    std::string head(32, '\0');
    Layout layout;
    if (PosixFileSystem::pread(fd, head.data(), head.size(), 0) == 32 && layout.read(head)) {
      const char* bytes = static_cast<const char*>(buffer);
      // The header was read before the write goes through, so its count is still the old one. With
      // header 161, length 50 and count 3 the counted records end at 311: 51 bytes written there,
      // the last 0x1A, are an append, while a single byte at 211 is the flag of record 2.
      const uint64_t end_of_counted = layout.header + uint64_t{layout.count} * layout.length;
      const bool in_records = static_cast<uint64_t>(offset) >= layout.header &&
                              static_cast<uint64_t>(offset) < end_of_counted &&
                              (offset - layout.header) % layout.length == 0;
      if (size == layout.length + 1u && bytes[size - 1] == 0x1A &&
          static_cast<uint64_t>(offset) == end_of_counted) {
        note("append");
      } else if (size == 1 && in_records) {
        // The old flag is fetched before it is overwritten, so writing the same state again logs
        // nothing.
        char old = 0;
        PosixFileSystem::pread(fd, &old, 1, offset);
        const long n = (offset - layout.header) / layout.length + 1;
        if (bytes[0] == '*' && old != '*') note("mark " + std::to_string(n));
        if (bytes[0] != '*' && old == '*') note("unmark " + std::to_string(n));
      }
    }
  }
  return PosixFileSystem::pwrite(fd, buffer, size, offset);
}

// The width and offset in the record of the TITLE field, from the descriptors.
static std::pair<size_t, size_t> title_field(const std::string& bytes, const Layout& layout) {
  // Starts at 1 because byte 0 of a record is its deletion flag.
  size_t offset = 1;
  for (size_t at = 32; at + 32 <= layout.header && bytes[at] != 0x0D; at += 32) {
    const size_t width = static_cast<unsigned char>(bytes[at + 16]);
    // Six bytes are compared, the closing NUL included, so a longer name such as TITLE2 does not
    // match.
    if (bytes.compare(at, 6, std::string("TITLE\0", 6)) == 0) return {offset, width};
    offset += width;
  }
  return {0, 0};
}

int TableObserver::rename(const std::string& from, const std::string& to) {
  if (watched(to)) {
    // Both files must be read before the rename, which replaces the old table.
    const std::string old_bytes = slurp(to), new_bytes = slurp(from);
    Layout before, after;
    if (before.read(old_bytes) && after.read(new_bytes)) {
      // The new records must be the old ones in their order, less every marked one and
      // less unmarked ones of one title (a Delete's title, left out in the same pack).
      const auto [title_at, title_width] = title_field(old_bytes, before);
      uint32_t marked = 0, titled = 0, next = 0;
      std::string title;
      bool ok = true;
      // next is the first new record not yet matched. Take old records A, *B, C, C and a new file
      // holding only A: A matches, *B counts as marked, and both Cs count as titled under one
      // title, which gives "pack 4 1 1 2 ok".
      for (uint32_t n = 0; n < before.count; ++n) {
        const std::string r = before.record(old_bytes, n);
        if (!r.empty() && r[0] != '*' && next < after.count && after.record(new_bytes, next) == r) {
          ++next;
        } else if (!r.empty() && r[0] == '*') {
          ++marked;
        } else {
          const std::string t = title_width > 0 ? r.substr(title_at, title_width) : r;
          if (titled++ == 0) title = t;
          ok = ok && t == title && title_width > 0;
        }
      }
      // New records left unmatched here were not in the old table in that order, so the pack is a
      // mismatch. The key storm reads the fields below by position.
      ok = ok && next == after.count;
      note("pack " + std::to_string(before.count) + " " + std::to_string(after.count) + " " +
           std::to_string(marked) + " " + std::to_string(titled) + (ok ? " ok" : " mismatch"));
    }
  }
  const int result = PosixFileSystem::rename(from, to);
  // A descriptor open on the renamed file still refers to it, so its path takes the new name and
  // later writes through it are recognised as the table's.
  if (result == 0)
    for (auto& [fd, path] : paths_)
      if (path == from) path = to;
  return result;
}
