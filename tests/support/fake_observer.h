// The front end's side of a command in a test: the file it chooses (none cancels), its answer
// to every question, and the results it was told, which another thread may wait for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "programming/command.h"

class FakeObserver : public CommandObserver {
 public:
  std::optional<std::filesystem::path> ChooseFile(const char* pattern) override {
    patternShown = pattern;
    if (beforeChoosing) beforeChoosing();
    return file;
  }
  bool Confirm(const std::string& question) override {
    questions.push_back(question);
    return answer;
  }
  void Finished(const CommandResult& result) override {
    std::lock_guard lock(mutex_);
    results.push_back(result);
    finishedOn = std::this_thread::get_id();
    done_.notify_all();
  }

  // The last result, once one came; a failed expectation and an empty result when none came.
  CommandResult WaitForResult(std::chrono::seconds patience = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(done_.wait_for(lock, patience, [&] { return !results.empty(); })) << "no result came";
    return results.empty() ? CommandResult{} : results.back();
  }

  std::optional<std::filesystem::path> file;  // what the dialog would return
  bool answer = true;                         // to every question
  std::function<void()> beforeChoosing;       // runs on the command's thread, as the dialog would
  std::string patternShown;
  std::vector<std::string> questions;
  std::vector<CommandResult> results;
  std::thread::id finishedOn;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
};
