// Writing a file so that a reader sees either the old contents or the new, never a part of them; a file the
// user may not write, or one another program changed since it was read, is not replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "io/InputFile.h"

namespace qelapp {

// The file operations of a save, in the order a save makes them.
enum class FileOperation {
  CreateTemporary,  // the temporary file beside the target
  SetOwner,         // the target's owner and group given to it
  SetMode,          // the target's mode given to it (or 0666 less the umask)
  Write,            // each piece written
  Flush,            // fsync of the temporary
  Close,
  Rename,       // the temporary over the target
  FlushFolder,  // fsync of the folder, which makes the rename durable
  Remove,       // a temporary given up (the hook's answer is not heeded)
  RemoveStale,  // a temporary a dead process left (the hook's answer is not heeded)
};
const char* FileOperationName(FileOperation operation);

// A seam for the tests: called before each file operation of every save with the file it acts on; an
// errno other than 0 makes the operation fail with it. Set it only while no save runs; {} removes it.
using FileOperationHook = std::function<int(FileOperation operation, const std::string& path)>;
void SetFileOperationHook(FileOperationHook hook);

// Whether the saves of this process replace a write-protected target when the folder lets them (the
// person asked for it with --force, as with cp -f); off by default. The new file keeps the target's mode.
void SetReplaceWriteProtected(bool replace);

// A file written in pieces into a temporary file in the target's folder, which Commit flushes to the disk
// and renames over the target. A symbolic link at the target stays: the file it resolves to is replaced,
// in that file's folder; a link that resolves to nothing is refused. Whatever fails (the temporary file,
// a write, the flush, the rename), the temporary file is removed, the target is left as it was and Commit
// says why; an AtomicFile given up without Commit removes its temporary file too.
//
// A target the user may not write is refused, as cp and editors refuse it unless asked
// (SetReplaceWriteProtected): one without any write bit in its mode (for root too, whom access(2) lets
// write everything) or one access(2) says is not writable.
// The new file keeps the target's mode, owner and group where the process may set them (Note says what
// could not be kept); a new target gets 0666 less the umask.
//
// Temporary files are named .qelhost-PID-XXXXXX: those of processes of this user that are gone (killed
// during a save) are removed at the next save into the same folder; those of a live process never are.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Commit replaces the target only while it is still `expected` (nullopt: while there is none), so that
  // what another program saved meanwhile is not lost. A target removed meanwhile is written again.
  void ExpectTarget(const std::optional<FileStamp>& expected);

  // Whether nothing has failed yet: once something has, writing is of no use.
  bool Good() const { return error_.empty(); }
  // Appends `bytes`; false once anything failed, and what is given then is not written.
  bool Write(std::string_view bytes);
  // The bytes written so far.
  std::uint64_t Size() const { return size_; }
  // Makes the file what was written; false, with the first failure in `error`, when it could not.
  bool Commit(std::string* error);
  // Commit refused because the target changed since it was expected.
  bool Conflict() const { return conflict_; }
  // The rename was made: the target is the new file, even when Commit failed after it.
  bool Replaced() const { return replaced_; }
  // What of the target's mode, owner and group the new file could not keep ("" when all was kept).
  const std::string& Note() const { return note_; }
  // The file replaced (a link's target), once known.
  const std::string& Target() const { return path_; }

 private:
  bool Fail(const std::string& what, int code);
  bool Refuse(const std::string& why);
  void KeepAttributes(bool exists, const struct stat& target);

  std::string path_;       // the file replaced
  std::string folder_;     // its folder
  std::string temporary_;  // "" once removed or renamed
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string error_;
  std::string note_;
  bool expecting_ = false;
  std::optional<FileStamp> expected_;
  bool conflict_ = false;
  bool replaced_ = false;
};

// Writes `contents` through an AtomicFile at `path`; on failure `error` says why. `note`, when given,
// receives what of the replaced file's mode, owner and group was not kept.
bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error,
                         std::string* note = nullptr);

}  // namespace qelapp
