// A symbolic link to the simulator's port, for a stable name in demos and scripts.
#pragma once

#include <string>

class PortLink {
 public:
  // Makes link point at target, replacing an old symbolic link there but nothing else.
  // Throws std::runtime_error.
  PortLink(std::string link, std::string target);
  // Removes the link if it still points at target.
  ~PortLink();
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

 private:
  std::string link_;
  std::string target_;
};
