// The command line of `kestrin call`: options and steps, parsed apart from
// running them so the grammar can be tested on its own.
//
//   kestrin call [OPTIONS] STEP [-- STEP]...
//
// Steps are separated by "--". A group that starts with an option ("--name")
// holds options, so options may also follow the steps: "... -- --events".
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/geometry.h"

namespace kestrin::cli {

struct CallOptions {
    Size client {640, 480};
    std::string loadProps;
    std::string saveProps;
    bool events = false;
    bool help = false;
    // The PDF converter's progress lines on standard error.
    bool verbose = false;
    // After the last step: the working image as PNG, its size and format,
    // the painted client surface as PNG, the clipboard's bitmap as PNG.
    std::string imageOut;
    bool imageInfo = false;
    std::string snapshot;
    std::string clipboardOut;
    // A print dialog that picks this printer; "cancel" cancels it.
    std::string printDialog;
};

struct CallStep {
    std::vector<std::string> words;
};

struct CallScript {
    CallOptions options;
    std::vector<CallStep> steps;
};

// Nullopt with `error` set when the command line is malformed.
std::optional<CallScript> ParseCallArguments(const std::vector<std::string>& arguments, std::string& error);

// "640x480" -> {640, 480}; nullopt unless both are positive.
std::optional<Size> ParseSize(const std::string& text);

extern const char* const kCallUsage;

// Runs the steps on a fresh control; returns the exit status.
int RunCallScript(const CallScript& script, std::FILE* out, std::FILE* err);

}  // namespace kestrin::cli
