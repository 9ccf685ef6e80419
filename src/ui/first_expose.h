// Runs a call once a shown top-level widget is on the screen for the first time, from the event
// loop: a box it opens then comes up over the window, not before it.
#pragma once

#include <functional>

class QWidget;

void RunOnceExposed(QWidget& window, std::function<void()> call);
