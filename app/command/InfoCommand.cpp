// `qelhost info`: loads the module as the connection command would and prints what the host found.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "QELIMcxAssemblyUIExtend.h"
#include "command/Commands.h"
#include "document/Document.h"
#include "qelhost/Host.h"

namespace qelapp {

// Walks the path from a module name to a working extension object and prints each step, so that a
// failure shows how far it got. It loads the module, lists the implementations and late types of
// one interface, creates an object with the first implementation's factory, queries it for the
// interface and calls its methods. Loading has to come first, because the later lookups report
// what the loaded module brought in. A failure on the way to the extension returns kExitNoModule;
// a missing export is only printed.
int RunInfo(const std::vector<std::string>& args) {
  std::string moduleName = args.empty() ? "QELDfcMCXCmd" : args[0];
  std::string error;
  if (!qelhost::LoadModule(moduleName, &error)) {
    std::fprintf(stderr, "qelhost: cannot load module %s: %s\n", moduleName.c_str(), error.c_str());
    return kExitNoModule;
  }
  std::printf("Module %s loaded.\n", moduleName.c_str());

  const char* interfaceName = "QELIMcxAssemblyUIExtend";
  auto implementations = qelhost::FindImplementations(interfaceName);
  std::printf("Implementations of %s:\n", interfaceName);
  for (const auto& entry : implementations) {
    std::printf("  %s (factory %s)\n", entry.implementation.c_str(), entry.factory ? "exported" : "none");
  }
  for (const auto& lateType : qelhost::LateTypesImplementing(interfaceName)) {
    std::printf("  late type %s implements %s\n", lateType.c_str(), interfaceName);
  }
  // Only the first implementation counts: if it has no factory, the command stops here even when a
  // later entry has one. The lists are printed before this test so that they are seen in that case
  // too.
  if (implementations.empty() || !implementations.front().factory) {
    std::fprintf(stderr, "qelhost: no implementation of %s with a factory\n", interfaceName);
    return kExitNoModule;
  }

  IUnknown* created = implementations.front().factory(nullptr, nullptr);
  if (!created) {
    std::fprintf(stderr, "qelhost: the factory created nothing\n");
    return kExitNoModule;
  }
  QELIMcxAssemblyUIExtend* extension = nullptr;
  // A successful QueryInterface adds a reference for the caller, so from here two are held.
  if (FAILED(created->QueryInterface(IID_QELIMcxAssemblyUIExtend, reinterpret_cast<void**>(&extension))) ||
      !extension) {
    std::fprintf(stderr, "qelhost: the created object lacks %s\n", interfaceName);
    created->Release();
    return kExitNoModule;
  }
  // The extension's own reference keeps the object alive for the calls below, and is released
  // after the last of them.
  created->Release();

  std::printf("Created extension:\n");
  std::printf("  IsA() = %s\n", extension->IsA());
  for (const char* name : {"QELETPSMCXEditionDlg", "QELMcxAssemblyUIExtendWEX", "QELIMcxAssemblyUIExtend",
                           "QELBaseUnknown", "QELDlgFrame"}) {
    std::printf("  IsAKindOf(%s) = %d\n", name, extension->IsAKindOf(name));
  }
  std::printf("  ReservedEntry1 = %d\n", static_cast<int>(extension->ReservedEntry1(nullptr, 0)));
  std::printf("  ReservedEntry2 = %d\n", static_cast<int>(extension->ReservedEntry2(nullptr, 0)));
  std::printf("  ReservedEntry3 = %d\n", static_cast<int>(extension->ReservedEntry3(nullptr, 0)));
  std::printf("  ReservedEntry4 = %d\n", static_cast<int>(extension->ReservedEntry4(nullptr, 0)));
  extension->Release();

  using BehaveAsTPS = int (*)();
  // RTLD_DEFAULT searches the symbols visible to the whole process, not one module's handle, so a
  // symbol of that name from another loaded library would match as well.
  auto behave = reinterpret_cast<BehaveAsTPS>(dlsym(RTLD_DEFAULT, "MCXTPSBehaveAsTPS"));
  if (behave) {
    std::printf("Export MCXTPSBehaveAsTPS() = %d\n", behave());
  } else {
    std::printf("Export MCXTPSBehaveAsTPS not found\n");
  }
  std::printf(
      "Export CreateBOAQELIMcxAssemblyUIExtendQELETPSMCXEditionDlg %s\n",
      dlsym(RTLD_DEFAULT, "CreateBOAQELIMcxAssemblyUIExtendQELETPSMCXEditionDlg") ? "found" : "not found");
  return 0;
}

}  // namespace qelapp
