// Helpers of the host program's tests: scratch folders, files, running the qelhost binary.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QELHostTest.h"

namespace apptest {

inline std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

inline std::string SourceDir() {
  return EnvOr("QEL_SOURCE_DIR", QEL_APP_SOURCE_DIR);
}
inline std::string BinaryDir() {
  return EnvOr("QEL_BINARY_DIR", QEL_APP_BINARY_DIR);
}
inline std::string ExamplePath() {
  return SourceDir() + "/examples/shaft-in-housing.json";
}
inline std::string Qelhost() {
  return BinaryDir() + "/bin/qelhost";
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Single quotes for the shell.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

// A fresh folder for one test, removed afterwards.
class ScratchTest : public qelhost::testing::QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "qelhost-app-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Folders a test made read-only must be writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(dir, ignored);
    QELHostTest::TearDown();
  }

  std::string Path(const std::string& name) const { return dir + "/" + name; }

  // A copy of the example document in the scratch folder.
  std::string CopyExample(const std::string& name = "doc.json") const {
    WriteText(Path(name), ReadText(ExamplePath()));
    return Path(name);
  }

  // Names in the scratch folder, sorted.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs qelhost with `args` (already quoted for the shell) in the scratch folder, the generate variable
  // unset unless `prefix` sets it. `prefix` runs first in the same shell (e.g. "ulimit -f 1;"). Standard
  // input is `input` (a file in the scratch folder), else empty.
  RunResult Qel(const std::string& args, const std::string& prefix = "",
                const std::string& input = "") const {
    const std::string out = Path(".stdout");
    const std::string err = Path(".stderr");
    const std::string command = "cd " + ShellQuote(dir) + " && unset TPSMCXEditionPanelGenerate; " + prefix +
                                " " + ShellQuote(Qelhost()) + " " + args + " <" +
                                (input.empty() ? std::string("/dev/null") : ShellQuote(Path(input))) + " >" +
                                ShellQuote(out) + " 2>" + ShellQuote(err);
    RunResult run;
    const int status = std::system(command.c_str());
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    run.out = ReadText(out);
    run.err = ReadText(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
  }

  std::string dir;
};

}  // namespace apptest
