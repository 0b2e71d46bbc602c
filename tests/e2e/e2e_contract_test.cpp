// The module keeps to the host contract: every host operation its library imports is one the contract
// declares. The allowlist (contract_imports.txt) names those operations; each of its entries must be
// declared in a platform header outside the host-side parts, and the module may import nothing else
// from the host library.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QELHostTest.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The demangled symbols `nm` lists for the library, without their version suffix ("@GLIBC_2.2.5").
std::set<std::string> Symbols(const std::string& library, const char* which) {
  std::set<std::string> symbols;
  const std::string command = "nm -DC " + std::string(which) + " '" + library + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return symbols;
  static const std::regex line(R"(^\s*(?:[0-9a-fA-F]+\s+)?[A-Za-z]\s+(.+?)(?:@@?[A-Za-z_0-9.]+)?\s*$)");
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::smatch match;
    const std::string text = buffer;
    if (std::regex_match(text, match, line)) symbols.insert(match[1].str());
  }
  ::pclose(pipe);
  return symbols;
}

std::string HostLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&qelhost::LiveObjectCount), &info) == 0 || !info.dli_fname) return "";
  return info.dli_fname;
}

std::string ModuleLibrary() {
  for (const std::string& folder : qelhost::ModulePath()) {
    const std::string file = folder + "/libQELDfcMCXCmd.so";
    if (std::ifstream(file).good()) return file;
  }
  return "";
}

// What the module imports from the host library. The global operators new[] and delete[] are the
// runtime's; the host replaces them only to count the module's arrays.
std::set<std::string> HostImports() {
  const std::set<std::string> undefined = Symbols(ModuleLibrary(), "--undefined-only");
  const std::set<std::string> defined = Symbols(HostLibrary(), "--defined-only");
  std::set<std::string> imports;
  for (const std::string& symbol : undefined) {
    if (symbol.rfind("operator new", 0) == 0 || symbol.rfind("operator delete", 0) == 0) continue;
    if (defined.count(symbol)) imports.insert(symbol);
  }
  return imports;
}

// The allowlist's entries, each with the header that declares it.
std::map<std::string, std::string> Allowlist() {
  std::map<std::string, std::string> entries;
  std::istringstream in(ReadFile(Env("QEL_SOURCE_DIR") + "/tests/e2e/contract_imports.txt"));
  std::string header;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      // "# QELDialog.h" heads the entries of that header; other lines starting with '#' are comments.
      if (line.size() > 4 && line.rfind("# ", 0) == 0 && line.compare(line.size() - 2, 2, ".h") == 0 &&
          line.find(' ', 2) == std::string::npos)
        header = line.substr(2);
      continue;
    }
    entries[line] = header;
  }
  return entries;
}

// The operations a platform header declares for each class outside its host-side parts (which run from
// a "// Host side" comment to the next access specifier), and the functions it declares outside classes.
struct Declarations {
  std::map<std::string, std::set<std::string>> byClass;
  std::set<std::string> classes;
  std::set<std::string> freeFunctions;
};

Declarations Declared(const std::string& headerText) {
  Declarations declared;
  static const std::regex classHead(R"(^(?:class|struct)\s+([A-Za-z_][A-Za-z0-9_]*)\b[^;]*\{\s*$)");
  static const std::regex access(R"(^\s*(public|protected|private)\s*:)");
  static const std::regex operation(R"((~?[A-Za-z_][A-Za-z0-9_]*|operator\s*(?:->|\[\]|=|new|delete))\s*\()");
  std::istringstream in(headerText);
  std::string current;
  int depth = 0;
  bool hostSide = false;
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (current.empty() && std::regex_search(line, match, classHead)) {
      current = match[1].str();
      declared.classes.insert(current);
      depth = 1;
      hostSide = false;
      continue;
    }
    if (!current.empty()) {
      if (line.find("// Host side") != std::string::npos) hostSide = true;
      if (std::regex_search(line, access)) hostSide = false;
      if (!hostSide && line.find("//") != 0) {
        const std::string code = line.substr(0, line.find("//"));
        for (auto it = std::sregex_iterator(code.begin(), code.end(), operation);
             it != std::sregex_iterator(); ++it) {
          std::string name = (*it)[1].str();
          name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
          declared.byClass[current].insert(name);
        }
      }
      for (char c : line) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
      if (depth <= 0) current.clear();
      continue;
    }
    const std::string code = line.substr(0, line.find("//"));
    for (auto it = std::sregex_iterator(code.begin(), code.end(), operation); it != std::sregex_iterator();
         ++it)
      declared.freeFunctions.insert((*it)[1].str());
  }
  return declared;
}

// Why the entry is not declared by the contract part of its header, or "".
std::string NotInContract(const std::string& entry, const Declarations& declared) {
  static const std::regex typeEntry(R"(^(?:typeinfo|vtable) for ([A-Za-z_][A-Za-z0-9_]*)$)");
  static const std::regex member(
      R"(^(?:virtual thunk to )?([A-Za-z_][A-Za-z0-9_]*)::(~?[A-Za-z_][A-Za-z0-9_]*|operator\s*(?:->|\[\]|=|new|delete))\()");
  static const std::regex freeFunction(R"(^([A-Za-z_][A-Za-z0-9_]*)\()");
  std::smatch match;
  if (std::regex_match(entry, match, typeEntry))
    return declared.classes.count(match[1].str()) ? "" : "no class " + match[1].str();
  if (std::regex_search(entry, match, member)) {
    std::string name = match[2].str();
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    const auto found = declared.byClass.find(match[1].str());
    if (found == declared.byClass.end()) return "no class " + match[1].str();
    return found->second.count(name) ? "" : match[1].str() + " declares no " + name + " for its callers";
  }
  if (std::regex_search(entry, match, freeFunction))
    return declared.freeFunctions.count(match[1].str()) ? "" : "no function " + match[1].str();
  return "not an operation";
}

using ContractTest = qelhost::testing::QELHostTest;

TEST_F(ContractTest, TheModuleImportsFromTheHostOnlyWhatTheAllowlistNames) {
  ASSERT_FALSE(ModuleLibrary().empty()) << "libQELDfcMCXCmd.so is not on the module path";
  ASSERT_FALSE(HostLibrary().empty());
  const std::set<std::string> imports = HostImports();
  // The module makes its page from the host's widgets: an empty list means nm did not run.
  ASSERT_GT(imports.size(), 50u) << "nm listed nothing for " << ModuleLibrary();
  const std::map<std::string, std::string> allowed = Allowlist();
  ASSERT_FALSE(allowed.empty());

  std::vector<std::string> extra;
  for (const std::string& symbol : imports)
    if (!allowed.count(symbol)) extra.push_back(symbol);
  EXPECT_TRUE(extra.empty()) << "the module imports host operations the contract does not give:\n  "
                             << ::testing::PrintToString(extra);
}

TEST_F(ContractTest, EveryAllowedOperationIsDeclaredByTheContractPartOfItsHeader) {
  const std::map<std::string, std::string> allowed = Allowlist();
  ASSERT_FALSE(allowed.empty());
  std::map<std::string, Declarations> headers;
  std::vector<std::string> wrong;
  for (const auto& [entry, header] : allowed) {
    if (!headers.count(header)) {
      const std::string text = ReadFile(Env("QEL_SOURCE_DIR") + "/platform/" + header);
      if (text.empty()) {
        wrong.push_back(entry + ": no header platform/" + header);
        continue;
      }
      headers[header] = Declared(text);
    }
    const std::string why = NotInContract(entry, headers[header]);
    if (!why.empty()) wrong.push_back(entry + " (" + header + "): " + why);
  }
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// The derivation sees what the headers keep for the host: an operation of a host-side part is refused.
TEST_F(ContractTest, HostSideOperationsAreNotPartOfTheContract) {
  const Declarations dialog = Declared(ReadFile(Env("QEL_SOURCE_DIR") + "/platform/QELDialog.h"));
  EXPECT_EQ(NotInContract("QELDlgMultiList::GetSelect(int*, int) const", dialog), "");
  EXPECT_NE(NotInContract("QELDlgMultiList::GetModifiedLine() const", dialog), "");
  EXPECT_NE(NotInContract("QELDlgMultiList::ReplaceSelection(int const*, int)", dialog), "");
  EXPECT_NE(NotInContract("QELDialog::GetChildCount() const", dialog), "");
  const Declarations engine = Declared(ReadFile(Env("QEL_SOURCE_DIR") + "/platform/QELDialogEngine.h"));
  EXPECT_EQ(NotInContract("QELDialogAgent::InitializeAcquisition()", engine), "");
  EXPECT_NE(NotInContract("QELDialogAgent::IsArmed() const", engine), "");
  EXPECT_NE(NotInContract("QELStateCommand::GetTransition(int) const", engine), "");
}

}  // namespace
