#include "tools/station/key_runs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "store/format.h"

namespace station {
namespace {

// Entries read back from a file run at a time, in a merge.
constexpr size_t kPieceEntries = 1024;

pc::Status Why(int error_number) {
  return pc::Failure(std::string("the temporary file of the index entries: ") +
                     std::strerror(error_number));
}

}  // namespace

KeyRuns::KeyRuns(std::vector<size_t> widths, std::string folder, size_t budget_bytes)
    : widths_(std::move(widths)),
      folder_(std::move(folder)),
      budget_bytes_(budget_bytes),
      runs_(widths_.size()) {}

KeyRuns::~KeyRuns() {
  if (fd_ >= 0) close(fd_);
}

size_t KeyRuns::Entries(int key_no) const {
  size_t n = 0;
  for (const Run& run : runs_[size_t(key_no - 1)]) n += run.count;
  return n;
}

pc::Status KeyRuns::OpenFile() {
  const std::string folder = folder_.empty() ? "." : folder_;
  // An unnamed file: it goes with its descriptor. Where the file system has no such files, a
  // named one is removed at once, and failing that the system's temporary folder serves.
  fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    std::string pattern = folder + "/.zimkeys-XXXXXX";
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0) unlink(pattern.c_str());
  }
  if (fd_ < 0) {
    if (FILE* f = std::tmpfile()) {
      fd_ = dup(fileno(f));
      std::fclose(f);
    }
  }
  if (fd_ < 0) return Why(errno);
  return pc::Status();
}

pc::Status KeyRuns::WriteAt(const void* bytes, size_t count, uint64_t offset) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = pwrite(fd_, p, count, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Why(n < 0 ? errno : ENOSPC);
    p += n;
    count -= size_t(n);
    offset += uint64_t(n);
  }
  return pc::Status();
}

pc::Status KeyRuns::ReadAt(void* bytes, size_t count, uint64_t offset) const {
  auto* p = static_cast<uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = pread(fd_, p, count, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Why(n < 0 ? errno : EIO);
    p += n;
    count -= size_t(n);
    offset += uint64_t(n);
  }
  return pc::Status();
}

pc::Status KeyRuns::Add(std::vector<KeyBatch>& runs) {
  size_t bytes = 0;
  for (size_t k = 0; k < runs_.size(); ++k) bytes += runs[k].bytes.size() + runs[k].size() * 5;
  const bool to_file = in_memory_bytes_ + bytes > budget_bytes_;
  if (to_file && fd_ < 0) {
    if (pc::Status opened = OpenFile(); !opened.ok()) return opened;
  }
  for (size_t k = 0; k < runs_.size(); ++k) {
    KeyBatch& batch = runs[k];
    Run run;
    run.count = batch.size();
    if (run.count == 0) continue;
    if (to_file) {
      run.offset = int64_t(file_end_);
      const size_t n = run.count;
      pc::Status written = WriteAt(batch.bytes.data(), n * widths_[k], file_end_);
      if (written.ok()) written = WriteAt(batch.lengths.data(), n, file_end_ + n * widths_[k]);
      if (written.ok()) {
        written = WriteAt(batch.refs.data(), n * sizeof(store::RecordRef),
                          file_end_ + n * (widths_[k] + 1));
      }
      if (!written.ok()) return written;
      file_end_ += n * (widths_[k] + 1 + sizeof(store::RecordRef));
      batch = KeyBatch(widths_[k]);
    } else {
      run.batch = std::move(batch);
      batch = KeyBatch(widths_[k]);
    }
    runs_[k].push_back(std::move(run));
  }
  if (!to_file) in_memory_bytes_ += bytes;
  return pc::Status();
}

pc::Status KeyRuns::Merge(int key_no, KeyBatch& out) {
  const size_t k = size_t(key_no - 1);
  const size_t width = widths_[k];
  std::vector<Run>& runs = runs_[k];
  if (runs.size() == 1 && runs[0].offset < 0) {  // one run in memory: it is the whole
    out = std::move(runs[0].batch);
    runs.clear();
    return pc::Status();
  }
  out = KeyBatch(width);
  out.Resize(Entries(key_no));

  // One cursor per run; a file run is read back a piece at a time. The first eight bytes of the
  // current key (zero bytes after its end), most significant first, decide most comparisons.
  struct Cursor {
    const Run* run;
    size_t next = 0;    // entries of the run taken so far
    KeyBatch piece{0};  // file runs: entries [piece_first, piece_first + piece.size())
    size_t piece_first = 0;
    uint64_t prefix = 0;
    const KeyBatch& Batch() const { return run->offset < 0 ? run->batch : piece; }
    size_t At() const { return run->offset < 0 ? next : next - piece_first; }
    std::string_view Key() const { return Batch().Key(At()); }
    store::RecordRef Ref() const { return Batch().refs[At()]; }
    void TakePrefix() {
      const std::string_view key = Key();
      uint8_t bytes[8] = {};
      std::memcpy(bytes, key.data(), std::min<size_t>(8, key.size()));
      prefix = 0;
      for (const uint8_t b : bytes) prefix = prefix << 8 | b;
    }
  };
  std::vector<Cursor> cursors;
  cursors.reserve(runs.size());
  const auto load = [&](Cursor& c) {
    const Run& run = *c.run;
    if (run.offset < 0 || c.next < c.piece_first + c.piece.size() || c.next >= run.count) {
      if (c.next < run.count) c.TakePrefix();
      return pc::Status();
    }
    const size_t n = std::min(kPieceEntries, run.count - c.next);
    c.piece = KeyBatch(width);
    c.piece.Resize(n);
    c.piece_first = c.next;
    const uint64_t base = uint64_t(run.offset);
    pc::Status read = ReadAt(c.piece.bytes.data(), n * width, base + c.next * width);
    if (read.ok()) read = ReadAt(c.piece.lengths.data(), n, base + run.count * width + c.next);
    if (read.ok()) {
      read = ReadAt(c.piece.refs.data(), n * sizeof(store::RecordRef),
                    base + run.count * (width + 1) + c.next * sizeof(store::RecordRef));
    }
    if (!read.ok()) return read;
    for (const uint8_t length : c.piece.lengths) {
      if (length > width) {
        return pc::Failure(
            "the temporary file of the index entries does not hold what was written");
      }
    }
    c.TakePrefix();
    return pc::Status();
  };
  for (const Run& run : runs) {
    cursors.push_back(Cursor{&run});
    if (pc::Status loaded = load(cursors.back()); !loaded.ok()) return loaded;
  }
  // A tree of losers over the cursors (a tournament): each inner node keeps the cursor that
  // lost the match there, the winner of the whole comes out on top, and after it is taken only
  // the matches on its way up are played again, about log2(runs) comparisons an entry.
  const size_t runs_count = cursors.size();
  const auto before = [&](size_t a, size_t b) {  // whether cursor a's entry comes first
    const bool a_done = a >= runs_count || cursors[a].next == cursors[a].run->count;
    const bool b_done = b >= runs_count || cursors[b].next == cursors[b].run->count;
    if (a_done || b_done) return !a_done && b_done;
    const Cursor& x = cursors[a];
    const Cursor& y = cursors[b];
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    const int c = store::format::CompareKeys(x.Key(), y.Key());
    return c != 0 ? c < 0 : x.Ref() < y.Ref();
  };
  size_t leaves = 1;
  while (leaves < runs_count) leaves <<= 1;
  std::vector<size_t> losers(leaves);  // [1, leaves): the inner nodes
  std::vector<size_t> winners(2 * leaves);
  for (size_t i = 0; i < leaves; ++i) winners[leaves + i] = i;
  for (size_t node = leaves - 1; node >= 1; --node) {
    const size_t a = winners[2 * node], b = winners[2 * node + 1];
    const bool a_first = before(a, b);
    winners[node] = a_first ? a : b;
    losers[node] = a_first ? b : a;
  }
  size_t winner = winners[1];
  for (size_t at = 0; winner < runs_count && cursors[winner].next < cursors[winner].run->count;
       ++at) {
    Cursor& c = cursors[winner];
    const std::string_view key = c.Key();
    std::memcpy(out.KeyAt(at), key.data(), key.size());
    out.lengths[at] = uint8_t(key.size());
    out.refs[at] = c.Ref();
    ++c.next;
    if (pc::Status loaded = load(c); !loaded.ok()) return loaded;
    for (size_t node = (leaves + winner) / 2; node >= 1; node /= 2) {
      if (before(losers[node], winner)) std::swap(losers[node], winner);
    }
  }
  runs.clear();
  runs.shrink_to_fit();
  return pc::Status();
}

}  // namespace station
