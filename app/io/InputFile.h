// Reading the files the program takes in, and telling whether a file it is about to write is one of them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qelapp {

// The whole of a regular file. Anything else (a folder, a FIFO, a device, a socket) is refused before it is
// opened, so that nothing waits on a pipe; a failed read is an error, not a short text. On failure `error`
// says why ("it is a folder, not a file", "Permission denied").
// `padding` bytes of spare capacity are kept after the text (a parser that reads past the end wants them);
// `progress`, when given, hears the bytes read so far and the file's size, first with none read.
std::optional<std::string> ReadInputFile(
    const std::string& path, std::string* error, std::size_t padding = 0,
    const std::function<void(std::uint64_t done, std::uint64_t total)>& progress = {});

// Whether writing `output` would write the file `input` names: the same device and inode, through links
// and "..". An output that does not exist yet names the same file as another one that does not exist when
// their folders are the same folder and their names the same name.
bool SameFile(const std::string& output, const std::string& input);

}  // namespace qelapp
