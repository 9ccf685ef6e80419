#include "gui_calls.h"

#include <QMetaObject>

void GuiCalls::Enqueue(Call call) {
  {
    std::lock_guard lock(mutex_);
    if (abandoned_) return;
    pending_.push_back(std::move(call));
  }
  QMetaObject::invokeMethod(this, "RunPending", Qt::QueuedConnection);
}

bool GuiCalls::Run(const std::function<void()>& work) {
  auto state = std::make_shared<State>(State::Waiting);
  Enqueue(Call{nullptr, &work, state});
  std::unique_lock lock(mutex_);
  // A call already running is waited for: its work refers to the caller's stack.
  changed_.wait(lock, [&] { return *state == State::Done || (abandoned_ && *state == State::Waiting); });
  return *state == State::Done;
}

void GuiCalls::Post(std::function<void()> work) { Enqueue(Call{std::move(work), nullptr, nullptr}); }

void GuiCalls::RunPending() {
  for (;;) {
    Call call;
    {
      std::lock_guard lock(mutex_);
      if (abandoned_ || pending_.empty()) return;
      call = std::move(pending_.front());
      pending_.pop_front();
      if (call.state) *call.state = State::Running;
    }
    // May spin a nested event loop (a dialog), in which later calls run first. The work
    // catches what it throws.
    if (call.borrowed != nullptr)
      (*call.borrowed)();
    else
      call.owned();
    if (call.state) {
      std::lock_guard lock(mutex_);
      *call.state = State::Done;
      changed_.notify_all();
    }
  }
}

void GuiCalls::Abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  pending_.clear();
  changed_.notify_all();
}
