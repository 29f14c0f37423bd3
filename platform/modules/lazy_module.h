// The parts of Kestrin that bring large libraries of their own (the office's
// UNO runtime, the CUPS client) are shared modules loaded with dlopen on
// first use, so that a program that only touches images never loads them.
//
// A module is looked for only in the installation the running code belongs
// to, never on a path the environment names. Starting from the folder of the
// object that holds this code (the executable, libkestrin.so, the commands
// module of lib/kestrin or the Python package's module, found with dladdr)
// the places are, in order:
//
//   lib/kestrin as seen from each installed folder that holds such code
//     (that folder itself, kestrin/ beside libkestrin.so, ../lib/kestrin
//     from bin/ ...; the install rules work them out)
//   the build tree's lib/kestrin, only when the object lies in the build
//     tree (tests, benchmarks, hosts as built)
//
// A module that is missing or fails to load makes its callers fail the way
// they fail when the program behind it (the office, the spooler) is not
// installed.
#pragma once

#include <string>
#include <string_view>

namespace kestrin::modules {

// The entry point `symbol` of the module `fileName` ("libkestrin-office.so"),
// loading the module on first use; it stays loaded until the process ends.
// nullptr (with the reason) when the module is missing, does not load or
// lacks the symbol.
void* FindModuleSymbol(std::string_view fileName, const char* symbol, std::string& reason);

// For tests: looks for every module in `folder` only from now on (modules
// loaded already stay loaded, but are looked up again there); an empty
// folder restores the places above.
void SetModuleFolder(std::string folder);

}  // namespace kestrin::modules
