#include "station_keys.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "programming/stop_signals.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(100);

bool IsEnd(int key) { return key == 'q' || key == 'Q'; }

// The terminal as it was, and whether it was changed: read by the signal handlers.
#ifdef _WIN32
DWORD SavedMode = 0;
#else
termios Saved{};
volatile std::sig_atomic_t Changed = 0;

void GiveBack() {
  if (Changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
}

// Keys as they come, unechoed; Ctrl-C still raises SIGINT (ISIG stays), Enter still reads as \n.
bool KeyByKeyMode() {
  termios raw = Saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

constexpr int FatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// A fatal signal: the terminal back, then the signal's own end.
void OnFatal(int signal) {
  GiveBack();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Ctrl-Z: the shell gets its terminal back while the station is stopped, and key by key again on
// fg.
void OnStop(int) {
  GiveBack();
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
}
void OnContinue(int) {
  if (!Changed) return;
  KeyByKeyMode();
  std::signal(SIGTSTP, OnStop);
}
#endif

}  // namespace

std::optional<char> TriggerKeyFor(const std::string& key) {
  if (key == "enter" || key == "Enter" || key == "return") return '\n';
  if (key == "space" || key == "Space") return ' ';
  if (key.size() != 1 || key[0] <= ' ' || key[0] > '~' || IsEnd(key[0])) return std::nullopt;
  return key[0];
}

std::string TriggerKeyName(char key) {
  if (key == '\n') return "Enter";
  if (key == ' ') return "Space";
  return std::string(1, key);
}

struct StationKeys::State {
  char Trigger = '\n';
  bool Terminal = false;
  std::mutex Mutex;
  std::condition_variable Arrived;
  int Boards = 0;      // trigger keys not yet taken
  bool Ended = false;  // q, or the input's end
#ifdef _WIN32
  HANDLE EndEvent = nullptr;  // set once Ended
  ~State() {
    if (EndEvent != nullptr) CloseHandle(EndEvent);
  }
#else
  int EndPipe[2] = {-1, -1};  // a byte in it once Ended
  ~State() {
    for (const int fd : EndPipe)
      if (fd >= 0) ::close(fd);
  }
#endif
  // Under Mutex.
  void End() {
    Ended = true;
    Arrived.notify_all();
#ifdef _WIN32
    SetEvent(EndEvent);
#else
    if (EndPipe[1] >= 0) {
      const ssize_t written = ::write(EndPipe[1], "q", 1);
      static_cast<void>(written);  // one byte in an empty pipe; nothing to do if not
    }
#endif
  }
};

StationKeys::StationKeys(char trigger, bool endsWithInput) : state_(std::make_shared<State>()) {
  state_->Trigger = trigger;
#ifdef _WIN32
  state_->EndEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (state_->EndEvent == nullptr) throw std::runtime_error("cannot make an event for the station's keys");
#else
  if (::pipe2(state_->EndPipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for the station's keys");
#endif
#ifdef _WIN32
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  state_->Terminal = GetConsoleMode(input, &SavedMode) != 0;
  if (state_->Terminal) SetConsoleMode(input, SavedMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
#else
  state_->Terminal = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &Saved) == 0;
  if (state_->Terminal) {
    Changed = KeyByKeyMode() ? 1 : 0;
    for (const int signal : FatalSignals) std::signal(signal, OnFatal);
    std::signal(SIGTSTP, OnStop);
    std::signal(SIGCONT, OnContinue);
  }
#endif
  // Blocked in a read until the process ends; holds the state, not this object.
  std::thread([state = state_, endsWithInput] {
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
      // A terminal's Enter may come as \r (a console, a terminal without ICRNL).
      const bool trigger = c == state->Trigger || (state->Trigger == '\n' && c == '\r');
      if (!trigger && !IsEnd(c)) continue;
      std::lock_guard lock(state->Mutex);
      if (IsEnd(c)) {
        state->End();
        return;
      }
      ++state->Boards;
      state->Arrived.notify_all();
    }
    if (!endsWithInput) return;
    std::lock_guard lock(state->Mutex);
    state->End();
  }).detach();
}

StationKeys::~StationKeys() {
#ifdef _WIN32
  // The console mode is the console's, shared with the shell: given back as it was.
  if (state_->Terminal) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), SavedMode);
#else
  if (state_->Terminal) {
    std::signal(SIGTSTP, SIG_DFL);
    std::signal(SIGCONT, SIG_DFL);
    GiveBack();
    Changed = 0;
    for (const int signal : FatalSignals) std::signal(signal, SIG_DFL);
  }
#endif
}

bool StationKeys::NextBoard() {
  std::unique_lock lock(state_->Mutex);
  for (;;) {
    if (StopSignalNumber() != 0) return false;
    // A key pressed before q still counts; q ends before the boards asked after it.
    if (state_->Boards > 0) {
      --state_->Boards;
      return true;
    }
    if (state_->Ended) return false;
    state_->Arrived.wait_for(lock, PollInterval);
  }
}

bool StationKeys::KeyByKey() const { return state_->Terminal; }

bool StationKeys::Ended() const {
  std::lock_guard lock(state_->Mutex);
  return state_->Ended;
}

WakeHandle StationKeys::EndWake() const {
#ifdef _WIN32
  return state_->EndEvent;
#else
  return state_->EndPipe[0];
#endif
}
