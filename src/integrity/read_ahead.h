// Reading many small files ahead of their turn on a few threads, while the
// caller takes them strictly in the order it queued them.
//
// The threads live only inside one ReadAhead, which joins them when it goes,
// on every path: nothing of it outlives the operation that made it. Handing
// files over takes no lock: a thread only sleeps when there is nothing to do.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "util/handles.h"

namespace fips {

// What a file is read into ahead of its turn; a larger file's remainder is
// read by the caller when its turn comes.
inline constexpr std::size_t kReadAheadBytes = std::size_t{16} * 1024;

// One queued file: named in an open directory, or opened already.
struct QueuedFile {
  // Set when queued.
  std::shared_ptr<Dir> dir;  // keeps the directory open until the file was opened in it
  std::string name;
  UniqueFd file;
  // Set once read: the first bytes, and how many the file had when opened.
  bool ok = false;
  std::size_t length = 0;
  off_t size = 0;
  std::unique_ptr<unsigned char[]> data;
};

class ReadAhead {
 public:
  // Starts up to `readers` threads; with none (or none that could start)
  // every file is read by the caller when it takes it.
  explicit ReadAhead(std::size_t readers) noexcept;
  ~ReadAhead();
  ReadAhead(const ReadAhead &) = delete;
  ReadAhead &operator=(const ReadAhead &) = delete;

  // False when the slots could not be had.
  explicit operator bool() const noexcept { return count_ != 0; }

  // Queuing, by the caller: the next free slot, filled and then made visible.
  bool full() const noexcept { return in_flight() == count_; }
  bool empty() const noexcept { return in_flight() == 0; }
  QueuedFile &next() noexcept { return slots_[queued_.load(std::memory_order_relaxed) % count_].file; }
  void queue() noexcept;

  // The oldest queued file once it was read; then released with pop().
  QueuedFile &oldest() noexcept;
  void pop() noexcept;

 private:
  struct Slot {
    QueuedFile file;
    std::atomic<std::uint32_t> read{0};  // set by whoever read it, cleared by pop()
  };

  std::size_t in_flight() const noexcept { return queued_.load(std::memory_order_relaxed) - taken_out_; }
  bool claim(std::size_t index) noexcept;
  void wake_readers() noexcept;
  void serve() noexcept;

  std::unique_ptr<Slot[]> slots_;
  std::size_t count_ = 0;
  // Files queued and taken out again (changed by the caller only), and
  // claimed for reading (by a reader, or by the caller for the oldest).
  std::atomic<std::size_t> queued_{0};
  std::atomic<std::size_t> claimed_{0};
  std::size_t taken_out_ = 0;
  // Bumped when there is work enough to wake the readers for, or when they
  // are to stop: what an idle reader sleeps on. Waking them costs the caller
  // a system call, so it is done for a batch of files, not for each.
  std::atomic<std::uint32_t> signal_{0};
  std::atomic<std::size_t> sleepers_{0};
  std::size_t batch_ = 1;
  // Whether the caller sleeps on a slot: only then does its reader wake it.
  std::atomic<bool> caller_waits_{false};
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

// Opens (when not opened yet), checks and reads the first bytes of a queued
// file; closes it when it was read whole.
void read_queued(QueuedFile &file) noexcept;

}  // namespace fips
