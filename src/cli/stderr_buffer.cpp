#include "stderr_buffer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#ifdef _WIN32
#include "windows_console.h"
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace {

std::string DroppedLine(std::uint64_t dropped) {
  return "zelkaro-cli: " + std::to_string(dropped) + " verbose line" + (dropped == 1 ? "" : "s") +
         " dropped: stderr was not taking them\n";
}

// All of text, or as much as the output takes before it fails.
void WriteAll(int fd, const std::string& text) {
#ifdef _WIN32
  (void)fd;
  WriteText(stderr, text);
#else
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t wrote = ::write(fd, text.data() + at, text.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    at += static_cast<std::size_t>(wrote);
  }
#endif
}

}  // namespace

struct StderrBuffer::Shared {
  int Fd;
  std::size_t Capacity;
  std::mutex Mutex;
  std::condition_variable Changed;
  std::string Pending;       // whole lines, newlines included
  std::uint64_t Dropped = 0;  // since the last count was said
  std::uint64_t DroppedInAll = 0;
  bool Writing = false;
  bool Stuck = false;  // a flush waited in vain, and the write it waited for has not returned
  bool Closing = false;
  bool Ended = false;  // the writer thread has left its loop

  // Run on the writer thread until closed and drained.
  void Write() {
    std::unique_lock lock(Mutex);
    for (;;) {
      Changed.wait(lock, [&] { return !Pending.empty() || Closing; });
      if (Pending.empty()) break;
      std::string chunk;
      chunk.swap(Pending);
      Writing = true;
      lock.unlock();
      WriteAll(Fd, chunk);
      lock.lock();
      Writing = false;
      Stuck = false;
      Changed.notify_all();
    }
    Writing = false;
    Ended = true;
    Changed.notify_all();
  }
};

StderrBuffer::StderrBuffer(int fd, std::size_t capacity) : shared_(std::make_shared<Shared>()) {
  shared_->Fd = fd;
  shared_->Capacity = capacity;
  // Detached and holding the shared state: a write that never returns cannot hold up the end.
  std::thread([shared = shared_] { shared->Write(); }).detach();
}

StderrBuffer::~StderrBuffer() {
  Flush(DrainTime);
  std::unique_lock lock(shared_->Mutex);
  shared_->Closing = true;
  shared_->Changed.notify_all();
  // Out of its loop before the runtime closes its streams at the process's end: on Windows the
  // writer uses stderr's FILE. A write that never returned is not waited for.
  if (!shared_->Stuck) shared_->Changed.wait_for(lock, DrainTime, [&] { return shared_->Ended; });
}

void StderrBuffer::Flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->Mutex);
  if (shared_->Dropped > 0) {
    shared_->Pending += DroppedLine(std::exchange(shared_->Dropped, 0));
    shared_->Changed.notify_all();
  }
  // An output that did not take the last flush's lines in time is not waited for again.
  if (shared_->Stuck) return;
  const bool drained =
      shared_->Changed.wait_for(lock, timeout, [&] { return shared_->Pending.empty() && !shared_->Writing; });
  shared_->Stuck = !drained && shared_->Writing;
}

void StderrBuffer::Append(const std::string& line) {
  std::lock_guard lock(shared_->Mutex);
  Shared& s = *shared_;
  const std::string note = s.Dropped > 0 ? DroppedLine(s.Dropped) : "";
  if (s.Pending.size() + note.size() + line.size() + 1 > s.Capacity) {
    ++s.Dropped;
    ++s.DroppedInAll;
    return;
  }
  s.Pending += note;
  s.Dropped = 0;
  s.Pending += line;
  s.Pending += '\n';
  s.Changed.notify_all();
}

std::uint64_t StderrBuffer::Dropped() const {
  std::lock_guard lock(shared_->Mutex);
  return shared_->DroppedInAll;
}

StderrBuffer& ProcessStderrBuffer() {
  static StderrBuffer buffer(2, 1 << 20);
  return buffer;
}
