// Services the embedding program provides: message boxes, modal dialogs and
// the wait cursor. The headless host records them; the Qt host shows them.
#pragma once

#include <string>
#include <string_view>

namespace kestrin {

class HostServices {
public:
    virtual ~HostServices() = default;

    // A modal message box with an OK button.
    virtual void MessageBox(std::string_view text, std::string_view caption) = 0;
    // Shows one of the module's dialogs modally and returns when it closes.
    virtual void ShowModalDialog(int resourceId) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
};

}  // namespace kestrin
