// Lets a worker thread ask the window something (a file, a yes or no) and wait for the answer,
// or hand it a result, while every widget stays on the GUI thread. Unlike a blocking queued
// connection, a wait can be called off: a window that is destroyed never deadlocks on a worker
// that waits for it. What a call carries goes through this object's own locked queue, so the
// hand-over is visible to ThreadSanitizer too; Qt's event only says "look".
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QObject>

class GuiCalls : public QObject
{
  Q_OBJECT

 public:
  // Calls run on parent's thread; the object goes with its parent.
  explicit GuiCalls(QObject* parent) : QObject(parent) {}

  // From another thread: runs work on the GUI thread and waits until it has returned. False,
  // without running it, once Abandon() was called before it began.
  bool Run(const std::function<void()>& work);
  // From another thread: work runs on the GUI thread later, unless Abandon() comes first.
  void Post(std::function<void()> work);
  // On the GUI thread, when no call is running there: every waiting Run() returns false now,
  // and nothing waiting or later runs.
  void Abandon();

 private:
  enum class State { Waiting, Running, Done };
  struct Call {
    std::function<void()> owned;                 // a Post's work
    const std::function<void()>* borrowed;       // a Run's work, on the waiting caller's stack
    std::shared_ptr<State> state;                // a Run's progress, which its caller waits on
  };

  void Enqueue(Call call);
  Q_INVOKABLE void RunPending();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Call> pending_;
  bool abandoned_ = false;
};
