#include "io/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace qelapp {

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a save onto `path` replaces: `path` itself, or the file a symbolic link there resolves to, so
// that the link stays a link. Empty, with `error` set, for a link that leads nowhere.
std::string Resolved(const std::string& path, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code failure;
  if (!fs::is_symlink(fs::symlink_status(path, failure))) return path;
  const fs::path file = fs::canonical(path, failure);
  if (failure) {
    std::error_code ignored;
    if (error)
      *error = "cannot save through " + path + ", a symbolic link to " +
               fs::read_symlink(path, ignored).string() + ": " + failure.message();
    return "";
  }
  return file;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& given) {
  path_ = Resolved(given, &error_);
  if (path_.empty()) return;
  struct stat target {};
  const bool exists = ::stat(path_.c_str(), &target) == 0;
  folder_ = FolderOf(path_);
  std::string pattern = folder_ + "/.qelhost-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) {
    const int code = errno;
    Fail("cannot create a temporary file in " + folder_, code);
    return;
  }
  temporary_ = name.data();
  // mkstemp makes the file private; a saved document keeps the permissions it had, or gets the usual ones.
  mode_t mode = 0666;
  if (exists && S_ISREG(target.st_mode)) {
    mode = target.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (::fchmod(fd_, mode) != 0) {
    const int code = errno;
    Fail("cannot set the permissions of " + temporary_, code);
  }
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

// Keeps the first failure and gives the temporary file up.
bool AtomicFile::Fail(const std::string& what, int code) {
  if (error_.empty()) error_ = what + ": " + std::strerror(code);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  return false;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (!Good()) return false;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd_, data, left);
    if (written < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      return Fail("cannot write " + temporary_, code);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
    size_ += static_cast<std::uint64_t>(written);
  }
  return true;
}

bool AtomicFile::Commit(std::string* error) {
  auto failed = [&] {
    if (error) *error = error_;
    return false;
  };
  if (!Good()) return failed();
  if (::fsync(fd_) != 0) {
    const int code = errno;
    Fail("cannot flush " + temporary_, code);
    return failed();
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int code = errno;
    Fail("cannot close " + temporary_, code);
    return failed();
  }
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int code = errno;
    Fail("cannot replace " + path_, code);
    return failed();
  }
  temporary_.clear();
  // The rename itself is durable only once the folder is flushed.
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error) {
  AtomicFile file(path);
  file.Write(contents);
  return file.Commit(error);
}

}  // namespace qelapp
