/*
 * Queues the call with a zero timer, at once or after an event filter has seen the first expose.
 */
#include "first_expose.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

class ExposeWatch : public QObject {
 public:
  ExposeWatch(QWindow& window, std::function<void()> call) : QObject(&window), window_(window), call_(std::move(call)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Expose && window_.isExposed()) {
      // Unhooked first, so a second expose cannot queue the call_ that was already moved away.
      window_.removeEventFilter(this);
      // After the expose has been handled: the window paints before the call's box appears.
      QTimer::singleShot(0, &window_, std::move(call_));
      // Deleting directly would destroy the object inside its own eventFilter.
      deleteLater();
    }
    return false;
  }

 private:
  QWindow& window_;
  std::function<void()> call_;
};

}  // namespace

void RunOnceExposed(QWidget& window, std::function<void()> call) {
  QWindow* handle = window.windowHandle();
  if (handle == nullptr || handle->isExposed()) {
    QTimer::singleShot(0, &window, std::move(call));
    return;
  }
  handle->installEventFilter(new ExposeWatch(*handle, std::move(call)));
}
