// The atomic save: a temporary file beside the target, flushed and renamed over it, with the target's
// mode, owner and group; the checks that come first (a write-protected target, one changed meanwhile); the
// temporaries of dead processes removed; and the test seam every file operation goes through.
#include "io/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace qelapp {

namespace {

bool& ReplaceWriteProtected() {
  static bool replace = false;
  return replace;
}

FileOperationHook& Hook() {
  static FileOperationHook hook;
  return hook;
}

// 0, or the errno the test seam makes the operation fail with.
int Injected(FileOperation operation, const std::string& path) {
  const FileOperationHook& hook = Hook();
  return hook ? hook(operation, path) : 0;
}

// Makes one file operation through the test seam: the seam hears it, and may fail it, right before the call
// itself. 0, or the errno it failed with.
template <class Call>
int Operate(FileOperation operation, const std::string& path, Call call) {
  if (const int injected = Injected(operation, path)) return injected;
  return call() == 0 ? 0 : errno;
}

constexpr std::string_view kTemporaryPrefix = ".qelhost-";

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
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

// The pid in the name of one of our temporary files (.qelhost-PID-XXXXXX), or 0 for any other name.
pid_t TemporaryOwner(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix)) return 0;
  name.remove_prefix(kTemporaryPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || name.size() - dash - 1 != 6) return 0;
  pid_t pid = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

// Removes the temporaries in `folder` that processes of this user left when they were killed during a
// save: the pid in the name is gone, and the file is this user's. A live pid keeps its files, whoever it is.
void RemoveStaleTemporaries(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  const int dir = ::dirfd(listing);
  const pid_t self = ::getpid();
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(listing)) {
    const pid_t owner = TemporaryOwner(entry->d_name);
    if (owner <= 0 || owner == self) continue;
    struct stat status {};
    if (::fstatat(dir, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != user)
      continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    Injected(FileOperation::RemoveStale, folder + "/" + entry->d_name);
    ::unlinkat(dir, entry->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace

const char* FileOperationName(FileOperation operation) {
  switch (operation) {
    case FileOperation::CreateTemporary:
      return "create";
    case FileOperation::SetOwner:
      return "chown";
    case FileOperation::SetMode:
      return "chmod";
    case FileOperation::Write:
      return "write";
    case FileOperation::Flush:
      return "fsync";
    case FileOperation::Close:
      return "close";
    case FileOperation::Rename:
      return "rename";
    case FileOperation::FlushFolder:
      return "fsync-folder";
    case FileOperation::Remove:
      return "remove";
    case FileOperation::RemoveStale:
      return "remove-stale";
  }
  return "?";
}

void SetFileOperationHook(FileOperationHook hook) {
  Hook() = std::move(hook);
}

void SetReplaceWriteProtected(bool replace) {
  ReplaceWriteProtected() = replace;
}

AtomicFile::AtomicFile(const std::string& given) {
  path_ = Resolved(given, &error_);
  if (path_.empty()) return;
  struct stat target {};
  const bool exists = ::stat(path_.c_str(), &target) == 0;
  // A file the user may not write is not replaced behind their back, though the folder lets us rename.
  if (exists && S_ISREG(target.st_mode) && !ReplaceWriteProtected() &&
      ((target.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0)) {
    Refuse("cannot replace " + path_ + ": it is write-protected (mode " + Octal(target.st_mode) +
           "; --force replaces it)");
    return;
  }
  folder_ = FolderOf(path_);
  RemoveStaleTemporaries(folder_);
  // The pid in the name tells a later save whether the process that made the file is still there.
  std::string pattern =
      folder_ + "/" + std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (const int injected = Injected(FileOperation::CreateTemporary, pattern)) {
    Fail("cannot create a temporary file in " + folder_, injected);
    return;
  }
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int code = errno;
    Fail("cannot create a temporary file in " + folder_, code);
    return;
  }
  temporary_ = name.data();
  KeepAttributes(exists && S_ISREG(target.st_mode), target);
}

// mkstemp makes the file private to its maker: it gets the target's owner, group and mode, or, for a new
// target, the mode any other program's new file gets.
void AtomicFile::KeepAttributes(bool exists, const struct stat& target) {
  struct stat made {};
  ::fstat(fd_, &made);
  std::string lost;
  if (exists && (made.st_uid != target.st_uid || made.st_gid != target.st_gid)) {
    const int code = Operate(FileOperation::SetOwner, temporary_,
                             [&] { return ::fchown(fd_, target.st_uid, target.st_gid); });
    if (code != 0) {
      // Another user's file replaced by ours: its group may still be ours to give.
      const bool group =
          made.st_gid == target.st_gid || ::fchown(fd_, static_cast<uid_t>(-1), target.st_gid) == 0;
      lost = std::string(group ? "its owner" : "its owner and group") + " (" + std::strerror(code) + ")";
    }
  }
  mode_t mode = 0666;
  if (exists) {
    mode = target.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  // After the owner: changing it clears the setuid and setgid bits.
  if (const int code = Operate(FileOperation::SetMode, temporary_, [&] { return ::fchmod(fd_, mode); })) {
    Fail("cannot set the permissions of " + temporary_, code);
    return;
  }
  // The kernel drops a setgid bit for a group the process is not in, without an error.
  if (exists && ::fstat(fd_, &made) == 0 && (made.st_mode & 07777) != mode)
    lost += std::string(lost.empty() ? "" : "; ") + "its mode " + Octal(mode) + " (it is " +
            Octal(made.st_mode) + " now)";
  if (!lost.empty()) note_ = "the new " + path_ + " could not keep " + lost;
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) {
    Injected(FileOperation::Remove, temporary_);
    ::unlink(temporary_.c_str());
  }
}

void AtomicFile::ExpectTarget(const std::optional<FileStamp>& expected) {
  expecting_ = true;
  expected_ = expected;
}

// Keeps the first failure and gives the temporary file up.
bool AtomicFile::Fail(const std::string& what, int code) {
  return Refuse(what + ": " + std::strerror(code));
}

bool AtomicFile::Refuse(const std::string& why) {
  if (error_.empty()) error_ = why;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    Injected(FileOperation::Remove, temporary_);
    ::unlink(temporary_.c_str());
  }
  temporary_.clear();
  return false;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (!Good()) return false;
  if (const int injected = Injected(FileOperation::Write, temporary_))
    return Fail("cannot write " + temporary_, injected);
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
  int code = Operate(FileOperation::Flush, temporary_, [&] { return ::fsync(fd_); });
  if (code != 0) {
    Fail("cannot flush " + temporary_, code);
    return failed();
  }
  const int fd = fd_;
  fd_ = -1;
  // Closed whatever the seam says, so that a fault injected here leaks no descriptor.
  code = Injected(FileOperation::Close, temporary_);
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code != 0) {
    Fail("cannot close " + temporary_, code);
    return failed();
  }
  // As late as it can be: what another program saved since the target was read is not replaced.
  if (expecting_ && expected_) {
    const std::optional<FileStamp> now = StampOf(path_);
    if (now && !(*now == *expected_)) {
      conflict_ = true;
      Refuse(path_ + " was changed by another program since it was read (" +
             DescribeChange(*expected_, *now) + "); it was not replaced");
      return failed();
    }
  } else if (expecting_ && StampOf(path_)) {
    conflict_ = true;
    Refuse(path_ + " was made by another program since the session began; it was not replaced");
    return failed();
  }
  code =
      Operate(FileOperation::Rename, temporary_, [&] { return ::rename(temporary_.c_str(), path_.c_str()); });
  if (code != 0) {
    Fail("cannot replace " + path_, code);
    return failed();
  }
  temporary_.clear();
  replaced_ = true;
  // The rename itself is durable only once the folder is flushed. A file system that cannot flush a folder
  // (EINVAL) has nothing to flush; one that fails to (EIO) may lose the new file, which is said.
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    code = Operate(FileOperation::FlushFolder, folder_, [&] { return ::fsync(dir); });
    ::close(dir);
    if (code != 0 && code != EINVAL && code != ENOTSUP) {
      error_ =
          path_ + " was replaced, but its folder could not be flushed to the disk: " + std::strerror(code);
      return failed();
    }
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error,
                         std::string* note) {
  AtomicFile file(path);
  file.Write(contents);
  const bool done = file.Commit(error);
  if (note) *note = file.Note();
  return done;
}

}  // namespace qelapp
