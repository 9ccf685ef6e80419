/*
 * Ties a symbolic link to the lifetime of an object: the constructor clears an old link before
 * making its own, and the destructor compares the stored target text before removing anything.
 */
#include "port_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

PortLink::PortLink(std::string link, std::string target) : link_(std::move(link)), target_(std::move(target)) {
  struct stat existing {};
  // lstat examines the link itself, so a leftover link whose target is gone is still found and
  // replaced.
  if (::lstat(link_.c_str(), &existing) == 0) {
    if (!S_ISLNK(existing.st_mode))
      throw std::runtime_error("refusing to replace " + link_ + ": it is not a symbolic link");
    if (::unlink(link_.c_str()) != 0) Fail("cannot remove the old link " + link_);
  } else if (errno != ENOENT) {
    Fail("cannot check " + link_);
  }
  if (::symlink(target_.c_str(), link_.c_str()) != 0) Fail("cannot make the link " + link_);
}

PortLink::~PortLink() {
  char points[4096];
  const ssize_t length = ::readlink(link_.c_str(), points, sizeof points);
  // Someone may have pointed it elsewhere since; that link is theirs.
  if (length >= 0 && std::string(points, static_cast<std::size_t>(length)) == target_) ::unlink(link_.c_str());
}
