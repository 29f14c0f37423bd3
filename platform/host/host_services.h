// Services the embedding program provides: message boxes, modal dialogs,
// the wait cursor, the clipboard and the print dialog. The headless host records them; the Qt host shows them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/imaging/bitmap.h"

namespace kestrin {

// The module's application name: the caption of its message boxes.
inline constexpr std::string_view kApplicationName = "Zorvane Software";

class KESTRIN_API HostServices {
public:
    virtual ~HostServices() = default;

    // A modal message box with an OK button.
    virtual void MessageBox(std::string_view text, std::string_view caption) = 0;
    // Shows one of the module's dialogs modally and returns when it closes.
    virtual void ShowModalDialog(int resourceId) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;

    // The clipboard holds one bitmap; setting it replaces what was there.
    virtual void SetClipboardBitmap(imaging::Bitmap bitmap) = 0;
    virtual const imaging::Bitmap* ClipboardBitmap() const = 0;

    // The print dialog: the name of the printer the user chose, or nullopt
    // when the dialog was cancelled.
    virtual std::optional<std::string> ShowPrintDialog() = 0;
};

}  // namespace kestrin
