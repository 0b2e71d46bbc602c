#include "AtomicFile.h"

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

bool Fail(std::string* error, const std::string& what, int code) {
  if (error) *error = what + ": " + std::strerror(code);
  return false;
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

bool WriteFileAtomically(const std::string& given, const std::string& contents, std::string* error) {
  const std::string path = Resolved(given, error);
  if (path.empty()) return false;
  struct stat target {};
  const bool exists = ::stat(path.c_str(), &target) == 0;
  const std::string folder = FolderOf(path);
  std::string pattern = folder + "/.qelhost-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return Fail(error, "cannot create a temporary file in " + folder, errno);
  const std::string temporary(name.data());

  auto abandon = [&](const std::string& what, int code) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return Fail(error, what, code);
  };
  // mkstemp makes the file private; a saved document keeps the permissions it had, or gets the usual ones.
  mode_t mode = 0666;
  if (exists && S_ISREG(target.st_mode)) {
    mode = target.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (::fchmod(fd, mode) != 0) return abandon("cannot set the permissions of " + temporary, errno);

  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write " + temporary, errno);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(fd) != 0) return abandon("cannot flush " + temporary, errno);
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return Fail(error, "cannot close " + temporary, code);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return Fail(error, "cannot replace " + path, code);
  }
  // The rename itself is durable only once the folder is flushed.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace qelapp
