// The keys that drive `station --port …`: the trigger key (Enter, or --trigger KEY) starts the
// next board, q ends the station. On a terminal each key counts as it is pressed: the terminal
// is put in non-canonical mode without echo while the station runs, and given back as it was on
// every way out (the end, an exception, Ctrl-C, SIGTERM, SIGHUP, a fatal signal; Ctrl-Z gives it
// back while stopped). From a pipe or a file the bytes are the keys.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "wake_wait.h"

// --trigger's value as the byte it stands for: one printable ASCII character, or "enter" or
// "space". Nothing when KEY is none of those, or is q (which ends).
std::optional<char> TriggerKeyFor(const std::string& key);
// How the key is named to the user: "Enter", "Space" or the character.
std::string TriggerKeyName(char key);

class StationKeys {
 public:
  // Starts reading stdin on a thread of its own, so that a stop signal is seen while it waits.
  // endsWithInput: the end of the input ends the station as q does (not for --on-plug, which a
  // service may run with no input at all).
  explicit StationKeys(char trigger, bool endsWithInput = true);
  ~StationKeys();
  StationKeys(const StationKeys&) = delete;
  StationKeys& operator=(const StationKeys&) = delete;

  // Waits for the next board's key: true for it (one each, even pressed while a board ran);
  // false for q, the input's end or a stop signal.
  bool NextBoard();
  // Whether stdin is a terminal taken key by key.
  bool KeyByKey() const;
  // Whether q (or the input's end) has come, without waiting.
  bool Ended() const;
  // Signalled once Ended() (POSIX: readable; Windows: an event set), for a caller that waits on
  // other things too.
  WakeHandle EndWake() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};
