#include "tool/shared/import_rows.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "tool/shared/csv_rows.h"
#include "tool/shared/import_source.h"
#include "tool/shared/json_rows.h"
#include "tool/shared/tool.h"
#include "tool/shared/xlsx_rows.h"

namespace tool {

std::string_view ImportFile::Source::peek() {
  if (!started_) {
    started_ = true;
    pending_ = fill();
  }
  return pending_;
}

std::string_view ImportFile::Source::next() {
  peek();
  if (!pending_.empty()) return std::exchange(pending_, {});
  return fill();
}

std::string_view ImportFile::Source::fill() {
  buffer_.resize(piece_size);
  // A pipe is waited on a tenth of a second at a time, to stop when told.
  while (!regular && stop != nullptr) {
    pollfd ready{fd, POLLIN, 0};
    if (stop->load()) throw ToolError(kBadUsage, name + ": not read to its end");
    if (::poll(&ready, 1, 100) != 0) break;
  }
  ssize_t n = 0;
  do n = ::read(fd, buffer_.data(), buffer_.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) throw ToolError(kBadUsage, name + ": " + std::strerror(errno));
  total_ += n;
  if (n == 0) check_whole();
  return {buffer_.data(), static_cast<size_t>(n)};
}

// Another program cutting the file short (or adding to it) while it is read leaves a
// text that is neither the old nor the new: nothing of it is taken.
void ImportFile::Source::check_whole() const {
  if (!regular) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size == size && total_ == size) return;
  throw ToolError(kBadUsage, name + ": changed while it was read (" + std::to_string(size) +
                                 " bytes when opened, " + std::to_string(total_) + " read, " +
                                 std::to_string(st.st_size) + " now): nothing written");
}

std::string column_text(Position at) {
  if (!at.lettered) return std::to_string(at.column);
  std::string letters;
  for (long c = at.column; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters;
}

std::string located(const std::string& file, Position at, std::string_view what) {
  if (at.line <= 0) return file + ": " + std::string(what);
  return file + ":" + std::to_string(at.line) + ":" + column_text(at) + ": " + std::string(what);
}

ToolError located_error(const std::string& file, Position at, std::string_view what) {
  ToolError error(kBadUsage, located(file, at, what));
  error.located = at.line > 0;
  return error;
}

std::string quoted_input(std::string_view text) {
  constexpr size_t kShown = 40;
  size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == kShown) break;
  }
  if (i == text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "\xE2\x80\xA6";
}

ImportFile::ImportFile(std::string path, char delimiter, bool one_object)
    : name_(path == "-" ? "(standard input)" : path),
      delimiter_(delimiter),
      one_object_(one_object),
      source_(new Source) {
  source_->name = name_;
  if (path == "-") {
    source_->fd = STDIN_FILENO;
  } else {
    // The input is read as a stream (a pipe, a FIFO, standard input as much as a file),
    // which the file system's face, of whole files read at offsets, does not model; it is
    // only read, never written.
    source_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source_->fd < 0) {
      const int err = errno;
      delete source_;
      throw ToolError(kBadUsage, name_ + ": " + std::strerror(err));
    }
  }
  struct stat st {};
  if (fstat(source_->fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (source_->fd != STDIN_FILENO) ::close(source_->fd);
    delete source_;
    throw ToolError(kBadUsage, name_ + ": not a file");
  }
  source_->regular = S_ISREG(st.st_mode);
  source_->size = st.st_size;
}

ImportFile::~ImportFile() {
  if (source_->fd != STDIN_FILENO) ::close(source_->fd);
  delete source_;
}

namespace {

// A row source run on a thread of its own, a few batches of rows ahead of the caller, who
// gets every column and row as the source gives them, in order, on the calling thread. A
// column is asked for (and its answer waited on) only once every row before it is taken;
// what the source throws is thrown to the caller in its place among the rows, and what
// the caller throws stops the source.
class ReadAhead {
 public:
  using Source = std::function<void(const ColumnSink&, const RowSink&)>;

  void run(const Source& source, const ColumnSink& column, const RowSink& row) {
    std::thread reader([&] { produce(source); });
    struct Join {
      ReadAhead& r;
      std::thread& t;
      ~Join() {
        {
          const std::lock_guard<std::mutex> lock(r.mutex_);
          r.stop_ = true;
          r.stopped_.store(true);
        }
        r.changed_.notify_all();
        t.join();
      }
    } join{*this, reader};
    consume(column, row);
  }

 private:
  static constexpr size_t kRows = 256;  // a batch's
  static constexpr size_t kBatches = 4;
  struct Batch {
    std::vector<ImportRow> rows = std::vector<ImportRow>(kRows);
    size_t used = 0;
    enum { rows_only, column, error, end } then = rows_only;  // after the rows
    std::string name;
    Position at;
    std::exception_ptr thrown;
  };
  struct Stopped {};  // the caller stopped: the source unwinds

  // On the reader's thread.
  void produce(const Source& source) {
    Batch* batch = nullptr;
    const auto give = [&](Batch* b) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        full_.push_back(b);
      }
      changed_.notify_all();
    };
    const auto take_empty = [&] {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !empty_.empty(); });
      if (stop_) throw Stopped{};
      Batch* b = empty_.back();
      empty_.pop_back();
      b->used = 0;
      b->then = Batch::rows_only;
      return b;
    };
    try {
      batch = take_empty();
      source(
          [&](const std::string& name, Position at) {
            batch->then = Batch::column;
            batch->name = name;
            batch->at = at;
            give(std::exchange(batch, nullptr));
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || answered_; });
            if (stop_) throw Stopped{};
            answered_ = false;
            const size_t limit = answer_;
            lock.unlock();
            batch = take_empty();
            return limit;
          },
          [&](const ImportRow& r) {
            ImportRow& kept = batch->rows[batch->used++];
            kept.at = r.at;
            kept.cells = r.cells;
            kept.places = r.places;
            kept.faults = r.faults;
            if (batch->used == kRows) {
              give(std::exchange(batch, nullptr));
              batch = take_empty();
            }
          });
      batch->then = Batch::end;
      give(batch);
    } catch (const Stopped&) {
    } catch (...) {
      if (batch == nullptr) return;  // stopped while waiting
      batch->then = Batch::error;
      batch->thrown = std::current_exception();
      give(batch);
    }
  }

  // On the caller's thread.
  void consume(const ColumnSink& column, const RowSink& row) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (Batch& b : batches_) empty_.push_back(&b);
    }
    changed_.notify_all();
    for (;;) {
      Batch* b = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty(); });
        b = full_.front();
        full_.erase(full_.begin());
      }
      for (size_t i = 0; i < b->used; ++i) row(b->rows[i]);
      if (b->then == Batch::end) return;
      if (b->then == Batch::error) std::rethrow_exception(b->thrown);
      const bool asked = b->then == Batch::column;
      const size_t limit = asked ? column(b->name, b->at) : 0;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        empty_.push_back(b);
        if (asked) {
          answer_ = limit;
          answered_ = true;
        }
      }
      changed_.notify_all();
    }
  }

  // The batches outlive the reader: a caller that throws leaves consume() while the reader
  // may still be filling one, until run() has stopped and joined it.
  std::vector<Batch> batches_ = std::vector<Batch>(kBatches);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Batch*> empty_, full_;
  bool stop_ = false;
  std::atomic<bool> stopped_{false};  // stop_, for the source's reads

 public:
  const std::atomic<bool>* stopped() const { return &stopped_; }

 private:
  bool answered_ = false;
  size_t answer_ = 0;
};

}  // namespace

void ImportFile::read(const ColumnSink& column, const RowSink& row) {
  // A workbook is read from its file as it stands (its parts are found by their places),
  // not as a stream of pieces.
  if (is_xlsx(name_)) return read_xlsx(source_->fd, name_, delimiter_, column, row);
  std::string_view first = source_->peek();
  const size_t start = first.find_first_not_of(" \t\r\n");
  const bool json = one_object_ ||
                    (name_.size() >= 5 && name_.compare(name_.size() - 5, 5, ".json") == 0) ||
                    (start != std::string_view::npos && first[start] == '[');
  // The file is read and its rows made on a thread of their own while the caller takes
  // those before.
  ReadAhead ahead;
  struct Unset {
    Source& source;
    ~Unset() { source.stop = nullptr; }
  } unset{*source_};
  source_->stop = ahead.stopped();
  ahead.run(
      [&](const ColumnSink& c, const RowSink& r) {
        if (json)
          read_json_rows(*source_, one_object_, c, r);
        else
          read_csv_rows(*source_, delimiter_, c, r);
      },
      column, row);
}

}  // namespace tool
