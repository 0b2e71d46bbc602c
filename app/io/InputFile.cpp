#include "io/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qelapp {

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// Which file a path names: its device and inode when it exists, else its folder's and its last name.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty when the path itself exists
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> Identify(std::filesystem::path path) {
  namespace fs = std::filesystem;
  // A dangling link names the file it would create: follow it by hand, as far as the kernel would.
  for (int links = 0; links < 40; ++links) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return Identity{status.st_dev, status.st_ino, ""};
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(path, error))) {
      const fs::path target = fs::read_symlink(path, error);
      if (error) return std::nullopt;
      path = target.is_absolute() ? target : path.parent_path() / target;
      continue;
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string name = path.filename();
    if (name.empty() || name == "." || name == ".." || ::stat(folder.c_str(), &status) != 0)
      return std::nullopt;
    return Identity{status.st_dev, status.st_ino, name};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadInputFile(
    const std::string& path, std::string* error, std::size_t padding,
    const std::function<void(std::uint64_t done, std::uint64_t total)>& progress, FileStamp* stamp) {
  auto refuse = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return refuse(std::strerror(errno));
  if (!S_ISREG(status.st_mode))
    return refuse(std::string("it is ") + KindOf(status.st_mode) + ", not a file");
  // Non-blocking: had a FIFO taken the file's place since, opening it must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse(std::strerror(errno));
  std::string text;
  int failure = 0;
  if (::fstat(fd, &status) != 0) {
    failure = errno;
  } else if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return refuse(std::string("it is ") + KindOf(status.st_mode) + ", not a file");
  }
  const std::uint64_t size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  if (stamp && failure == 0) *stamp = StampOf(status);
  if (failure == 0) text.reserve(static_cast<std::size_t>(size) + padding);
  if (progress && failure == 0) progress(0, size);
  constexpr std::size_t kChunk = 1 << 20;
  while (failure == 0) {
    // Read in place, into the room fstat's size made. Once it is full, a small read tells the end of the
    // file from a file that grew since: only the latter makes more room (the padding included), so that
    // the text is not copied into a buffer twice its size just to find that nothing follows.
    const std::size_t old = text.size();
    const std::size_t room = text.capacity() - std::min(text.capacity(), old + padding);
    char probe[4096];
    const bool probing = room == 0;
    const std::size_t want = probing ? sizeof probe : std::min(room, kChunk);
    if (!probing) text.resize(old + want);
    const ssize_t got = ::read(fd, probing ? probe : text.data() + old, want);
    const std::size_t taken = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (probing && taken > 0) {
      text.reserve(2 * (old + kChunk) + padding);
      text.append(probe, taken);
    } else {
      text.resize(old + taken);
    }
    if (got == 0) break;
    if (got > 0) {
      if (progress) progress(text.size(), size);
    } else if (errno != EINTR) {
      failure = errno;
    }
  }
  ::close(fd);
  if (failure != 0) return refuse(std::strerror(failure));
  return text;
}

FileStamp StampOf(const struct stat& status) {
  return FileStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                   status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0,
                   static_cast<std::int64_t>(status.st_mtim.tv_sec),
                   static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return StampOf(status);
}

std::string DescribeChange(const FileStamp& before, const FileStamp& after) {
  if (before.device != after.device || before.inode != after.inode) return "another file stands in its place";
  if (before.size != after.size)
    return "its size went from " + std::to_string(before.size) + " to " + std::to_string(after.size) +
           " bytes";
  return "it was modified";
}

bool SameFile(const std::string& output, const std::string& input) {
  const std::optional<Identity> a = Identify(output);
  const std::optional<Identity> b = Identify(input);
  return a && b && *a == *b;
}

}  // namespace qelapp
