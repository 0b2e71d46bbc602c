// Writing a file so that a reader sees either the old contents or the new, never a part of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qelapp {

// A file written in pieces into a temporary file in the target's folder, which Commit flushes to the disk
// and renames over the target. A symbolic link at the target stays: the file it resolves to is replaced,
// in that file's folder; a link that resolves to nothing is refused. Whatever fails (the temporary file,
// a write, the flush, the rename), the temporary file is removed, the target is left as it was and Commit
// says why; an AtomicFile given up without Commit removes its temporary file too.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Whether nothing has failed yet: once something has, writing is of no use.
  bool Good() const { return error_.empty(); }
  // Appends `bytes`; false once anything failed, and what is given then is not written.
  bool Write(std::string_view bytes);
  // The bytes written so far.
  std::uint64_t Size() const { return size_; }
  // Makes the file what was written; false, with the first failure in `error`, when it could not.
  bool Commit(std::string* error);

 private:
  bool Fail(const std::string& what, int code);

  std::string path_;       // the file replaced
  std::string folder_;     // its folder
  std::string temporary_;  // "" once removed or renamed
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string error_;
};

// Writes `contents` through an AtomicFile at `path`; on failure `error` says why.
bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error);

}  // namespace qelapp
