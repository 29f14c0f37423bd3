// HostServices on Qt: message boxes captioned with the application name, the
// module's two dialogs (the About box and the property page, built from the
// module's resources), the wait cursor as an override cursor, the system
// clipboard and the print dialog over the CUPS printers.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/automation/dispatch.h"
#include "platform/export.h"
#include "platform/host/host_services.h"

class QDialog;
class QPrintDialog;

namespace kestrin::qt {

// Bitmap <-> QImage. Any pixel format becomes ARGB32 (RGB32 when the bitmap
// has no alpha); a null QImage for an empty bitmap.
KESTRIN_API QImage ToQImage(const imaging::Bitmap& bitmap);
KESTRIN_API imaging::Bitmap FromQImage(const QImage& image);

class KESTRIN_API QtHostServices final : public HostServices {
public:
    // `parent` parents the message boxes and dialogs (none: top-level).
    explicit QtHostServices(QWidget* parent = nullptr);
    ~QtHostServices() override;

    // The control whose properties the property page shows and sets
    // (through its dispatch interface); none leaves the page with its text only.
    void setControl(IDispatch* control) { m_control = control; }
    void setParent(QWidget* parent) { m_parent = parent; }

    void MessageBox(std::string_view text, std::string_view caption) override;
    // resources::kAboutDialog or resources::kPropertyPageDialog; another
    // identifier shows nothing.
    void ShowModalDialog(int resourceId) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    // Puts the bitmap on the system clipboard as an image other programs can
    // paste; ClipboardBitmap is the last bitmap set here while the clipboard
    // still holds it.
    void SetClipboardBitmap(imaging::Bitmap bitmap) override;
    const imaging::Bitmap* ClipboardBitmap() const override;
    // A QPrintDialog over the installed printers: the name of the chosen
    // printer, nullopt when cancelled (or when the choice is not a printer,
    // such as printing to a file).
    std::optional<std::string> ShowPrintDialog() override;

    // The dialogs the services build, for a host that wants to show them its
    // own way (and for tests): the About box and the property page. The
    // property page applies its fields to the control when accepted.
    std::unique_ptr<QDialog> createDialog(int resourceId);

    // Runs instead of exec() for each modal dialog (message boxes, the two
    // dialogs, the print dialog) when set: it gets the built dialog and
    // returns its result. Tests answer dialogs with it.
    using DialogRunner = std::function<int(QDialog&)>;
    void setDialogRunner(DialogRunner runner) { m_runner = std::move(runner); }

private:
    int run(QDialog& dialog);

    QPointer<QWidget> m_parent;
    IDispatch* m_control = nullptr;
    int m_waitDepth = 0;
    std::unique_ptr<imaging::Bitmap> m_clipboard;
    QMetaObject::Connection m_clipboardWatch;
    bool m_settingClipboard = false;
    DialogRunner m_runner;
};

}  // namespace kestrin::qt
