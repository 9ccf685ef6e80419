// The window's answers to what a command asks. Called on the command's worker, it hands each
// question to the GUI thread and waits there for the user; it touches no widget itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "form1.h"
#include "programming/command.h"

class TForm1::Observer : public CommandObserver {
 public:
  explicit Observer(TForm1& form) : form_(form) {}

  std::optional<std::filesystem::path> ChooseFile(const char* pattern) override;
  bool Confirm(const std::string& question) override;
  void Finished(const CommandResult& result) override;

 private:
  TForm1& form_;
};
