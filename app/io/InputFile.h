// Reading the files the program takes in, telling whether a file it is about to write is one of them, and
// whether a file is still the one that was read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct stat;

namespace qelapp {

// What tells a file from the one that was there when it was read: another program that saves it in place
// changes its size or modification time, one that saves it by a rename changes its inode.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const struct stat& status);
// The stamp of the file `path` names (through links), or nullopt when there is none.
std::optional<FileStamp> StampOf(const std::string& path);
// What differs between two stamps, in words: "its size went from 120 to 96 bytes", "it is another file".
std::string DescribeChange(const FileStamp& before, const FileStamp& after);

// The whole of a regular file. Anything else (a folder, a FIFO, a device, a socket) is refused before it is
// opened, so that nothing waits on a pipe; a failed read is an error, not a short text. On failure `error`
// says why ("it is a folder, not a file", "Permission denied").
// `padding` bytes of spare capacity are kept after the text (a parser that reads past the end wants them);
// `progress`, when given, hears the bytes read so far and the file's size, first with none read; `stamp`,
// when given, receives the stamp of the file as it was opened.
std::optional<std::string> ReadInputFile(
    const std::string& path, std::string* error, std::size_t padding = 0,
    const std::function<void(std::uint64_t done, std::uint64_t total)>& progress = {},
    FileStamp* stamp = nullptr);

// Whether writing `output` would write the file `input` names: the same device and inode, through links
// and "..". An output that does not exist yet names the same file as another one that does not exist when
// their folders are the same folder and their names the same name.
bool SameFile(const std::string& output, const std::string& input);

}  // namespace qelapp
