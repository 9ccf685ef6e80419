// Lets a worker thread ask the window something (a file, a yes or no) and wait for the answer,
// while every widget stays on the GUI thread. Unlike a blocking queued connection, a wait can
// be called off: a window that is destroyed never deadlocks on a worker that waits for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

class QObject;

class GuiCalls {
 public:
  // Calls run on the thread that owns context, while context lives.
  explicit GuiCalls(QObject& context) : context_(context) {}
  GuiCalls(const GuiCalls&) = delete;
  GuiCalls& operator=(const GuiCalls&) = delete;

  // From another thread: runs work on the GUI thread and waits until it has returned. False,
  // without running it, once Abandon() was called before it began.
  bool Run(const std::function<void()>& work);
  // On the GUI thread, when no call is running there: every waiting Run() returns false now,
  // and so does every later one.
  void Abandon();

 private:
  QObject& context_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool abandoned_ = false;
};
