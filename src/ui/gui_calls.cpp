#include "gui_calls.h"

#include <memory>

#include <QMetaObject>
#include <QObject>

bool GuiCalls::Run(const std::function<void()>& work) {
  enum class State { Waiting, Running, Done };
  auto state = std::make_shared<State>(State::Waiting);
  {
    std::lock_guard lock(mutex_);
    if (abandoned_) return false;
  }
  // Posted with the context as receiver: Qt drops the call if the context goes first.
  QMetaObject::invokeMethod(
      &context_,
      [this, &work, state] {
        {
          std::lock_guard lock(mutex_);
          if (abandoned_) return;
          *state = State::Running;
        }
        // May spin a nested event loop (a dialog). The caller's work catches what it throws.
        work();
        std::lock_guard lock(mutex_);
        *state = State::Done;
        changed_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  // A call already running is waited for: its work refers to the caller's stack.
  changed_.wait(lock, [&] { return *state == State::Done || (abandoned_ && *state == State::Waiting); });
  return *state == State::Done;
}

void GuiCalls::Abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  changed_.notify_all();
}
