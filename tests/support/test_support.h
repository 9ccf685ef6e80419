// Small fixtures shared by the suites: environment overrides, temporary files, a bare
// pseudo-terminal peer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// A fresh directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path Write(const std::string& name, std::string_view content) const;
  std::filesystem::path Write(const std::string& name, const std::vector<std::uint8_t>& content) const;

 private:
  std::filesystem::path path_;
};

// A pseudo-terminal whose master side the test drives by hand: a peer that says nothing
// unless told to.
class PtyPeer {
 public:
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }
  void Send(std::uint8_t b) const;
  // Bytes that arrived from the port side within the time given.
  std::vector<std::uint8_t> Receive(int timeoutMs) const;
  // Closes the master: the port side sees the line hang up.
  void HangUp();

 private:
  int master_ = -1;
  int slaveKeepAlive_ = -1;
  std::string slavePath_;
};

// The bytes of a file.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);

// Result lines without their "; N answered late". On a loaded machine an answer may miss the
// read time-out and still count, rightly; a test of something else than timing ignores that.
inline std::string WithoutLateAnswers(std::string text) {
  constexpr std::string_view note = " answered late";
  for (std::size_t late = text.find(note); late != std::string::npos; late = text.find(note, late)) {
    const std::size_t count = text.rfind("; ", late);
    const bool isCount = count != std::string::npos && late > count + 2 &&
                         text.find_first_not_of("0123456789", count + 2) == late;
    if (!isCount) {
      late += note.size();
      continue;
    }
    text.erase(count, late + note.size() - count);
    late = count;
  }
  return text;
}
