// QtHostServices on the offscreen platform: the system clipboard, the print
// dialog over a private CUPS scheduler's printers, the module's dialogs,
// message boxes and the wait cursor, each reached through the control.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hosts/qt/kestrin_widget.h"
#include "hosts/qt/qt_host_services.h"
#include "module/resources.h"
#include "tests/printing/cups_test_server.h"
#include "tests/qt/qt_test_support.h"

using namespace kestrin;
using namespace kestrin::qttest;
using kestrin::qt::KestrinWidget;
using kestrin::testing::CupsTestServer;

namespace {

// Drives a control's host services through a live widget and checks what reaches the clipboard,
// the printer queue, the dialogs and the cursor. Each test builds a fresh widget around a saved
// PNG, and those that expect a dialog install a runner in the services, which gets the dialog in
// place of a user and either inspects it or runs it with a timed answer. One print scheduler
// serves the whole run, so the printing tests compare job counts taken before and after rather
// than absolute numbers.
constexpr const char* kSecondQueue = "KestrinQtSecond";

// Picks `printer` in the open print dialog's printer list.
bool ChoosePrinter(QDialog& dialog, const QString& printer)
{
    // The list is looked up by object name first; if nothing has that name, every combo box in the
    // dialog is searched for the printer's text.
    QList<QComboBox*> boxes = dialog.findChildren<QComboBox*>(QStringLiteral("printers"));
    if (boxes.isEmpty())
        boxes = dialog.findChildren<QComboBox*>();
    for (QComboBox* box : boxes) {
        const int index = box->findText(printer);
        // findText gives -1 when no entry matches, so index 0 is a valid hit.
        if (index >= 0) {
            box->setCurrentIndex(index);
            return true;
        }
    }
    return false;
}

// Collects the text of every label at any depth below the widget, so callers can test for a string
// without knowing the layout.
QStringList LabelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

}  // namespace

class ServicesTests : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CupsTestServer> m_server;
    QTemporaryDir m_folder;
    std::unique_ptr<KestrinWidget> m_widget;

    // Replaces the current widget and overwrites the same picture.png, so a reference from an
    // earlier call is dead after the next one. PNG keeps the alpha channel, which the clipboard
    // test depends on.
    KestrinWidget& Widget(const QImage& image)
    {
        m_widget = std::make_unique<KestrinWidget>();
        m_widget->resize(300, 200);
        const QString path = m_folder.path() + QStringLiteral("/picture.png");
        image.save(path, "PNG");
        m_widget->control().LoadImage(path.toStdString());
        return *m_widget;
    }

private slots:
    // A failed check here makes Qt Test skip the test functions, so they can use m_server without
    // a null check.
    void initTestCase()
    {
        // The scheduler comes first: Qt reads the printers on first use.
        std::string error;
        m_server = CupsTestServer::Start(error);
        QVERIFY2(m_server, error.c_str());
        QVERIFY2(m_server->AddQueue(kSecondQueue, "A4", error), error.c_str());
        QVERIFY(m_folder.isValid());
    }

    void cleanupTestCase() { m_server.reset(); }
    // Runs after each test, pass or fail. The dialog runners capture locals of the test by
    // reference, so the widget holding them must not live on into the next test.
    void cleanup() { m_widget.reset(); }

    void clipboardHoldsTheImageFlattenedOverWhite()
    {
        QImage picture(64, 48, QImage::Format_ARGB32);
        // Alpha grows by row, from 0 at the top to 235 at y = 47, and green by column, from 0 to
        // 252, so neither wraps and the blend is tried from fully transparent to nearly opaque.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgba(200, (x * 4) & 0xFF, 40, (y * 5) & 0xFF));
        KestrinWidget& widget = Widget(picture);
        widget.control().CopyToClipboard();

        const QImage pasted = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(pasted.size(), picture.size());
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb source = picture.pixel(x, y);
                const QRgb got = pasted.pixel(x, y);
                // Blends one channel over white, with 127 added to round to nearest. At (10, 20)
                // green is 40 and alpha 100: (4000 + 39525 + 127) / 255 gives 171.
                const auto over = [&](int channel) { return (channel * qAlpha(source) + 255 * (255 - qAlpha(source)) + 127) / 255; };
                // A difference of one level per channel is allowed for rounding in the blend.
                const bool near = std::abs(qRed(got) - over(qRed(source))) <= 1
                                  && std::abs(qGreen(got) - over(qGreen(source))) <= 1
                                  && std::abs(qBlue(got) - over(qBlue(source))) <= 1;
                if (!near)
                    QFAIL(qPrintable(QStringLiteral("(%1, %2): %3 over white is %4")
                                         .arg(x).arg(y).arg(source, 8, 16).arg(got, 8, 16)));
            }
        }
        QVERIFY(widget.services().ClipboardBitmap() != nullptr);
        QCOMPARE(widget.services().ClipboardBitmap()->Width(), 64);

        // A selection copies just its rectangle.
        widget.control().SetXSelectionMode(true);
        widget.control().MoveTo(0, 0);
        // The drag from (10, 5) to (30, 20) must give 30 - 10 = 20 by 20 - 5 = 15 pixels, so the
        // end point itself is not counted.
        Press(widget, {10, 5});
        Move(widget, {30, 20}, Qt::LeftButton);
        Release(widget, {30, 20});
        widget.control().CopySelectionToClipboard();
        const QImage part = QGuiApplication::clipboard()->image();
        QCOMPARE(part.size(), QSize(widget.control().GetSelectionWidth(), widget.control().GetSelectionHeight()));
        QCOMPARE(part.size(), QSize(20, 15));

        // Another owner of the clipboard: the services no longer claim it.
        QGuiApplication::clipboard()->setText(QStringLiteral("someone else"));
        QVERIFY(widget.services().ClipboardBitmap() == nullptr);
    }

    void printDialogChoosesACupsPrinter()
    {
        KestrinWidget& widget = Widget(PatternImage(120, 90));
        QString listed;
        widget.services().setDialogRunner([&](QDialog& dialog) {
            // Any other kind of dialog is refused, which leaves `listed` empty and fails the test.
            if (!qobject_cast<QPrintDialog*>(&dialog))
                return int(QDialog::Rejected);
            // The real dialog, run modally; the choice is made once it is up.
            QTimer::singleShot(0, &dialog, [&] {
                if (ChoosePrinter(dialog, QString::fromLatin1(kSecondQueue)))
                    listed = QString::fromLatin1(kSecondQueue);
                dialog.accept();
            });
            return dialog.exec();
        });
        // Old output is cleared so that the page count read later belongs to this job alone.
        m_server->ClearOutput(kSecondQueue);
        const std::size_t before = m_server->FinishedJobs().size();
        QVERIFY(widget.control().PrintImage());
        QCOMPARE(listed, QString::fromLatin1(kSecondQueue));
        // Printing goes on in the scheduler after PrintImage returns, so the job list and the
        // output are read only once it is idle.
        QVERIFY(m_server->WaitUntilIdle());
        const std::vector<testing::SpooledJob> jobs = m_server->FinishedJobs();
        QCOMPARE(jobs.size(), before + 1);
        QCOMPARE(QString::fromStdString(jobs.back().queue), QString::fromLatin1(kSecondQueue));
        QVERIFY(jobs.back().completed);
        const auto pages = testing::ReadPdfPages(m_server->OutputPath(kSecondQueue));
        QVERIFY(pages.has_value());
        QCOMPARE(pages->count, 1);
    }

    void cancelledPrintDialogPrintsNothing()
    {
        KestrinWidget& widget = Widget(PatternImage(40, 30));
        int shown = 0;
        widget.services().setDialogRunner([&](QDialog& dialog) {
            // Counting the calls shows that the false result came from a cancelled dialog and not
            // from one that never opened.
            ++shown;
            QTimer::singleShot(0, &dialog, &QDialog::reject);
            return dialog.exec();
        });
        const std::size_t before = m_server->FinishedJobs().size();
        QVERIFY(!widget.control().PrintImageBySize(100, 100));
        QCOMPARE(shown, 1);
        QVERIFY(m_server->WaitUntilIdle());
        QCOMPARE(m_server->FinishedJobs().size(), before);
    }

    void aboutBoxShowsTheModuleResources()
    {
        KestrinWidget& widget = Widget(PatternImage(10, 10));
        QString title;
        QStringList texts;
        // The dialog is read without being run: returning Accepted at once stands for the user
        // closing it.
        widget.services().setDialogRunner([&](QDialog& dialog) {
            title = dialog.windowTitle();
            texts = LabelTexts(dialog);
            return int(QDialog::Accepted);
        });
        DispId id = 0;
        // The method is found by name and invoked by its id, so the test takes the dispatch route
        // a script would.
        QCOMPARE(GetIDOfName(widget.dispatch(), "AboutBox", id), S_OK);
        QCOMPARE(widget.dispatch().Invoke(id, InvokeKind::Method, {}, nullptr, nullptr, nullptr), S_OK);
        QCOMPARE(title, QStringLiteral("About Kestrin"));
        QVERIFY(texts.contains(QStringLiteral("Kestrin ActiveX Control, Version 1.0")));
        QVERIFY(texts.contains(QStringLiteral("Copyright (C) Zorvane Software")));
        QVERIFY(texts.contains(QStringLiteral("Kestrin ActiveX Control Module 1, 0, 0, 1")));
    }

    void propertyPageEditsTheControlsProperties()
    {
        KestrinWidget& widget = Widget(PatternImage(10, 10));
        CKestrinCtrl& control = widget.control();
        std::unique_ptr<QDialog> page = widget.services().createDialog(resources::kPropertyPageDialog);
        QVERIFY(page);
        QCOMPARE(page->windowTitle(), QStringLiteral("General"));
        // The text is passed with its length, so it need not end in a null character.
        QVERIFY(LabelTexts(*page).contains(QString::fromUtf8(resources::kPropertyPageText.text.data(),
                                                             resources::kPropertyPageText.text.size())));
        auto* zoom = page->findChild<QDoubleSpinBox*>(QStringLiteral("XZoomValue"));
        auto* border = page->findChild<QCheckBox*>(QStringLiteral("XShowBorder"));
        auto* align = page->findChild<QComboBox*>(QStringLiteral("XAlign"));
        QVERIFY(zoom && border && align);
        QCOMPARE(zoom->value(), control.XZoomValue());
        QCOMPARE(border->isChecked(), control.XShowBorder());
        QCOMPARE(align->currentData().toInt(), int(control.XAlign()));

        zoom->setValue(2.5);
        border->setChecked(!control.XShowBorder());
        align->setCurrentIndex(align->findText(QStringLiteral("Center")));
        // Read after the check box was changed but before accept(). Had the page written its edits
        // at once, this would already be the new value and the comparison below would fail.
        const bool wasShown = control.XShowBorder();
        page->accept();
        QCOMPARE(control.XZoomValue(), 2.5);
        QCOMPARE(control.XShowBorder(), !wasShown);
        QCOMPARE(int(control.XAlign()), 4);

        // A cancelled page changes nothing.
        page = widget.services().createDialog(resources::kPropertyPageDialog);
        page->findChild<QDoubleSpinBox*>(QStringLiteral("XZoomValue"))->setValue(7);
        page->reject();
        QCOMPARE(control.XZoomValue(), 2.5);
        // An unknown dialog id gives a null pointer.
        QVERIFY(!widget.services().createDialog(12345));
    }

    void messageBoxesAndTheWaitCursor()
    {
        KestrinWidget& widget = Widget(PatternImage(10, 10));
        QString caption, text;
        widget.services().setDialogRunner([&](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                caption = box->windowTitle();
                text = box->text();
            }
            return int(QDialog::Accepted);
        });
        widget.services().MessageBox("Nothing to print", kApplicationName);
        QCOMPARE(caption, QStringLiteral("Zorvane Software"));
        QCOMPARE(text, QStringLiteral("Nothing to print"));

        widget.services().BeginWaitCursor();
        // Waits nest: after two begins, the first end must leave the cursor in place and the
        // second removes it. The surplus third end must do no harm.
        widget.services().BeginWaitCursor();
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        widget.services().EndWaitCursor();
        QVERIFY(QGuiApplication::overrideCursor());
        widget.services().EndWaitCursor();
        widget.services().EndWaitCursor();  // unbalanced: ignored
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

// Supplies main(), which creates the application object and runs the private slots in declaration
// order. The .moc include after it is needed because the Q_OBJECT class is defined in a source
// file.
QTEST_MAIN(ServicesTests)
#include "services_tests.moc"
