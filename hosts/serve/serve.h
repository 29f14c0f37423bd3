// The serve command: `kestrin serve`, run in the commands module like the
// other commands that need the control.
#pragma once

namespace kestrin::serve {

int RunServe(int argc, char** argv);

}  // namespace kestrin::serve
