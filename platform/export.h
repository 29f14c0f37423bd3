// KESTRIN_API marks what the shared libraries libkestrin.so and
// libkestrin-qt.so export: every library of the tree is compiled with hidden
// visibility, so a class or function without the mark stays inside the
// library that holds it. The marked set is the libraries' ABI; the dumps in
// tests/sdk/abi/ record it, and a change to it shows there.
//
// The mark is the same for the libraries and for the programs that use them
// (ELF needs no import attribute); static builds of the tree carry it too,
// which makes no difference inside an executable.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define KESTRIN_API __attribute__((visibility("default")))
#else
#define KESTRIN_API
#endif
