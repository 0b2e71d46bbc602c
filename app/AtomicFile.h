// Writing a file so that a reader sees either the old contents or the new, never a part of them.
#pragma once

#include <string>

namespace qelapp {

// Writes `contents` to a temporary file in the target's folder, flushes it to the disk and renames it over
// `path`. On failure the temporary file is removed, `path` is left as it was and `error` says why. A
// symbolic link at `path` stays: the file it resolves to is replaced, in that file's folder; a link that
// resolves to nothing is refused.
bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string* error);

}  // namespace qelapp
