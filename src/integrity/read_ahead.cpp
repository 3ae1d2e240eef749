#include "integrity/read_ahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <new>

#include "util/io.h"

namespace fips {
namespace {

// Enough files in flight to keep every reader busy while the caller hashes.
constexpr std::size_t kSlotsPerReader = 8;
// The share of the slots waiting unclaimed before sleeping readers are woken.
constexpr std::size_t kBatchShare = 4;
// Several times what a reader takes for one small file: a thread waits that
// long without a system call before it sleeps, since sleeping and being woken
// cost each side one, many times per walk.
constexpr std::chrono::microseconds kSpinTime{20};

// A pause between two looks at a flag that another core is about to set.
void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Whether `ready` came true within kSpinTime.
template <typename Ready>
bool spin_for(Ready &&ready) noexcept {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    relax();
  }
  return true;
}

}  // namespace

void read_queued(QueuedFile &file) noexcept {
  file.ok = false;
  file.length = 0;
  // Opened beside its directory and never through a link, without blocking,
  // so that an entry swapped for a pipe cannot stall the walk.
  if (!file.file) {
    file.file.reset(::openat(::dirfd(file.dir->get()), file.name.c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  }
  struct stat st {};
  // What was opened must be a regular file, whatever the listing said.
  if (!file.file || ::fstat(file.file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  file.size = st.st_size;
  // Up to the size it has now: no read to find the end.
  const auto wanted = static_cast<std::size_t>(std::min<off_t>(st.st_size, kReadAheadBytes));
  while (file.length < wanted) {
    const ssize_t n = read_some(file.file.get(), file.data.get() + file.length, wanted - file.length);
    if (n < 0) return;
    if (n == 0) break;  // it shrank since
    file.length += static_cast<std::size_t>(n);
  }
  if (file.length < wanted || static_cast<off_t>(file.length) == file.size) file.file.reset();
  file.ok = true;
}

ReadAhead::ReadAhead(std::size_t readers) noexcept {
  const std::size_t count = std::max<std::size_t>(1, readers * kSlotsPerReader);
  slots_.reset(new (std::nothrow) Slot[count]);
  if (!slots_) return;
  for (std::size_t i = 0; i < count; ++i) {
    slots_[i].file.data.reset(new (std::nothrow) unsigned char[kReadAheadBytes]);
    if (!slots_[i].file.data) {
      slots_.reset();
      return;
    }
  }
  count_ = count;
  batch_ = std::max<std::size_t>(1, count / kBatchShare);
  // The readers start with every signal blocked, so that a signal meant for
  // the caller is still delivered to the caller's thread.
  sigset_t all;
  sigset_t callers;
  sigfillset(&all);
  const bool masked = ::pthread_sigmask(SIG_SETMASK, &all, &callers) == 0;
  if (masked) {
    try {
      threads_.reserve(readers);
      for (std::size_t i = 0; i < readers; ++i) threads_.emplace_back([this] { serve(); });
    } catch (...) {
      // Fewer readers, or none: the caller reads what they do not.
    }
    ::pthread_sigmask(SIG_SETMASK, &callers, nullptr);
  }
}

ReadAhead::~ReadAhead() {
  stopping_.store(true);
  wake_readers();
  for (std::thread &thread : threads_) thread.join();
}

void ReadAhead::wake_readers() noexcept {
  signal_.fetch_add(1);
  signal_.notify_all();
}

void ReadAhead::queue() noexcept {
  const std::size_t queued = queued_.load(std::memory_order_relaxed) + 1;
  // Sequentially consistent, as is a reader's going to sleep: either the
  // reader sees this file, or this sees the reader asleep.
  queued_.store(queued);
  if (sleepers_.load() > 0 && queued - claimed_.load() >= batch_) wake_readers();
}

// Claims the file at `index` for reading, unless somebody did already.
bool ReadAhead::claim(std::size_t index) noexcept {
  return claimed_.compare_exchange_strong(index, index + 1);
}

// A reader: claims the oldest file nobody reads yet, reads it, marks it read.
void ReadAhead::serve() noexcept {
  while (!stopping_.load()) {
    const std::size_t index = claimed_.load();
    if (index == queued_.load()) {
      if (spin_for([this] { return claimed_.load() != queued_.load() || stopping_.load(); })) continue;
      sleepers_.fetch_add(1);
      // Loaded before looking again: a wake after this ends the wait at once.
      const std::uint32_t seen = signal_.load();
      if (claimed_.load() == queued_.load() && !stopping_.load()) signal_.wait(seen);
      sleepers_.fetch_sub(1);
      continue;
    }
    if (!claim(index)) continue;
    Slot &slot = slots_[index % count_];
    read_queued(slot.file);
    slot.read.store(1);
    if (caller_waits_.load()) slot.read.notify_one();
  }
}

QueuedFile &ReadAhead::oldest() noexcept {
  Slot &slot = slots_[taken_out_ % count_];
  // Files left that no reader took, as at the end of the walk: the readers
  // share them, however few.
  if (sleepers_.load() > 0 && queued_.load(std::memory_order_relaxed) - claimed_.load() > 1) wake_readers();
  // No reader has it yet: reading it here beats waiting for one.
  if (claim(taken_out_)) {
    read_queued(slot.file);
    return slot.file;
  }
  if (!spin_for([&slot] { return slot.read.load() != 0; })) {
    caller_waits_.store(true);
    slot.read.wait(0);
    caller_waits_.store(false);
  }
  return slot.file;
}

void ReadAhead::pop() noexcept {
  Slot &slot = slots_[taken_out_ % count_];
  slot.file.dir.reset();
  slot.file.file.reset();
  slot.read.store(0, std::memory_order_relaxed);
  ++taken_out_;
}

}  // namespace fips
