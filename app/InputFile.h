// Reading the files the program takes in, and telling whether a file it is about to write is one of them.
#pragma once

#include <optional>
#include <string>

namespace qelapp {

// The whole of a regular file. Anything else (a folder, a FIFO, a device, a socket) is refused before it is
// opened, so that nothing waits on a pipe; a failed read is an error, not a short text. On failure `error`
// says why ("it is a folder, not a file", "Permission denied").
std::optional<std::string> ReadInputFile(const std::string& path, std::string* error);

// Whether writing `output` would write the file `input` names: the same device and inode, through links
// and "..". An output that does not exist yet names the same file as another one that does not exist when
// their folders are the same folder and their names the same name.
bool SameFile(const std::string& output, const std::string& input);

}  // namespace qelapp
