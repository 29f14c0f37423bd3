// Host services without a screen: message boxes go to standard error and are
// recorded, modal dialogs close at once, the wait cursor is counted, the
// clipboard is kept in memory, and the print dialog answers as cancelled
// unless the embedding program installs a chooser.
#pragma once

#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/host/host_services.h"

namespace kestrin {

class KESTRIN_API HeadlessServices : public HostServices {
public:
    struct Message {
        std::string text;
        std::string caption;
    };

    // `echo` writes each message box to standard error as well.
    explicit HeadlessServices(bool echo = true) : m_echo(echo) {}

    void MessageBox(std::string_view text, std::string_view caption) override;
    void ShowModalDialog(int resourceId) override { m_dialogs.push_back(resourceId); }
    void BeginWaitCursor() override { ++m_waitDepth; }
    void EndWaitCursor() override { if (m_waitDepth > 0) --m_waitDepth; }

    void SetClipboardBitmap(imaging::Bitmap bitmap) override
    {
        m_clipboard = std::make_unique<imaging::Bitmap>(std::move(bitmap));
    }
    const imaging::Bitmap* ClipboardBitmap() const override { return m_clipboard.get(); }

    using PrinterChooser = std::function<std::optional<std::string>()>;
    void SetPrinterChooser(PrinterChooser chooser) { m_chooser = std::move(chooser); }
    std::optional<std::string> ShowPrintDialog() override
    {
        ++m_printDialogs;
        return m_chooser ? m_chooser() : std::nullopt;
    }
    int PrintDialogCount() const { return m_printDialogs; }

    const std::vector<Message>& Messages() const { return m_messages; }
    const std::vector<int>& Dialogs() const { return m_dialogs; }
    int WaitDepth() const { return m_waitDepth; }

private:
    bool m_echo;
    std::vector<Message> m_messages;
    std::vector<int> m_dialogs;
    int m_waitDepth = 0;
    std::unique_ptr<imaging::Bitmap> m_clipboard;
    PrinterChooser m_chooser;
    int m_printDialogs = 0;
};

}  // namespace kestrin
