// kestrin-view on the offscreen platform: the window the program shows,
// driven through its actions, and the program itself for --screenshot.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

#include <cmath>
#include <functional>
#include <memory>

#include "hosts/qt/view_app/dialogs.h"
#include "hosts/qt/view_app/deck_conversion.h"
#include "hosts/qt/view_app/main_window.h"
#include "hosts/qt/view_app/page_strip.h"
#include "hosts/qt/view_app/property_panel.h"
#include "hosts/qt/view_app/view_options.h"
#include "tests/qt/qt_test_support.h"

using namespace kestrin;
using namespace kestrin::qttest;
using kestrin::view_app::MainWindow;

namespace {

// A TIFF of solid-colour pages, each of its own size.
struct TiffPage {
    int width, height;
    QRgb color;
};

bool WriteTiff(const QString& path, const QList<TiffPage>& pages)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff)
        return false;
    for (const TiffPage& page : pages) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, page.height);
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        QByteArray row(page.width * 3, 0);
        for (int x = 0; x < page.width; ++x) {
            row[3 * x] = char(qRed(page.color));
            row[3 * x + 1] = char(qGreen(page.color));
            row[3 * x + 2] = char(qBlue(page.color));
        }
        for (int y = 0; y < page.height; ++y)
            if (TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) < 0)
                return false;
        if (!TIFFWriteDirectory(tiff))
            return false;
    }
    TIFFClose(tiff);
    return true;
}

// The OLE colour (0x00BBGGRR) of an RGB value.
std::int32_t Ole(QRgb rgb)
{
    return qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16);
}

QString FirstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1, %2): %3 and %4")
                    .arg(x).arg(y).arg(a.pixel(x, y), 8, 16).arg(b.pixel(x, y), 8, 16);
    return {};
}

struct Run {
    int status = -1;
    QString out, err;
};

Run RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("timed out");
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace

class ViewAppTests : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    std::unique_ptr<MainWindow> m_window;

    // The window as a user first sees it (`viewerLook`), or drawing images
    // at 1:1 from the top-left corner, where client and image pixels meet.
    MainWindow& Show(bool viewerLook = false)
    {
        m_window = std::make_unique<MainWindow>();
        m_window->setPersistent(false);
        m_window->setMessageBoxes(false);
        // Set either way: a test before may have saved the other setting.
        m_window->setFitOnOpen(viewerLook);
        if (!viewerLook)
            m_window->view().control().SetXAlign(2);
        m_window->resize(800, 600);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("the window was not exposed");
        return *m_window;
    }

    // The colour shown at a client point, once what is pending is painted.
    static std::int32_t Pixel(MainWindow& window, int x, int y)
    {
        window.view().repaint();
        return window.view().control().GetPixelColor(x, y);
    }

    QAction* Action(const QString& text)
    {
        for (QAction* action : m_window->findChildren<QAction*>())
            if (action->text().remove(QLatin1Char('&')).startsWith(text))
                return action;
        return nullptr;
    }

private slots:
    void init() { QVERIFY(m_folder.isValid()); }
    void cleanup() { m_window.reset(); }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("screenshot");
        QTest::addColumn<QSize>("size");
        QTest::newRow("nothing") << QStringList {} << true << QString() << QString() << QSize(800, 600);
        QTest::newRow("a file") << QStringList {"a.png"} << true << "a.png" << QString() << QSize(800, 600);
        QTest::newRow("screenshot and size")
            << QStringList {"--screenshot", "out.png", "a.tif", "--size", "640x480"} << true << "a.tif" << "out.png"
            << QSize(640, 480);
        QTest::newRow("a file named like an option") << QStringList {"--", "--size"} << true << "--size" << QString()
                                                     << QSize(800, 600);
        QTest::newRow("two files") << QStringList {"a.png", "b.png"} << false << QString() << QString() << QSize();
        QTest::newRow("no value") << QStringList {"a.png", "--screenshot"} << false << QString() << QString() << QSize();
        QTest::newRow("bad size") << QStringList {"--size", "10x10"} << false << QString() << QString() << QSize();
        QTest::newRow("unknown") << QStringList {"--zoom"} << false << QString() << QString() << QSize();
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, ok);
        view_app::ViewOptions options;
        QString error;
        QCOMPARE(view_app::ParseViewOptions(arguments, options, error), ok);
        QCOMPARE(error.isEmpty(), ok);
        if (!ok)
            return;
        QTEST(options.file, "file");
        QTEST(options.screenshot, "screenshot");
        QTEST(options.size, "size");
    }

    // A PNG opens with its size, format, zoom and the colour under the
    // pointer on the status bar; a file that is no image leaves it shown.
    void opensAPng()
    {
        MainWindow& window = Show();
        const QString path = WritePattern(m_folder.path(), QStringLiteral("pattern.png"), 120, 90);
        QString error;
        QVERIFY2(window.openFile(path, &error), qPrintable(error));
        CKestrinCtrl& control = window.view().control();
        QCOMPARE(control.GetWidth(), 120);
        QCOMPARE(window.statusField(QStringLiteral("size")), QStringLiteral("120 × 90"));
        QVERIFY2(window.statusField(QStringLiteral("format")).startsWith(QStringLiteral("PNG")),
                 qPrintable(window.statusField(QStringLiteral("format"))));
        QCOMPARE(window.statusField(QStringLiteral("zoom")), QStringLiteral("100%"));
        QCOMPARE(window.statusField(QStringLiteral("page")), QString());  // one page: nothing to count
        QCOMPARE(window.currentFile(), QFileInfo(path).absoluteFilePath());

        // The image is drawn at the top left, one client pixel an image pixel.
        window.view().repaint();
        Move(window.view(), {17, 11});
        const QRgb expected = PatternImage(120, 90).pixel(17, 11);
        QCOMPARE(window.statusField(QStringLiteral("pixel")),
                 QStringLiteral("17, 11  #%1").arg(expected & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper());
        Move(window.view(), {300, 300});
        QCOMPARE(window.statusField(QStringLiteral("pixel")), QString());

        const QString text = m_folder.filePath(QStringLiteral("notes.png"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an image at all, only text");
        file.close();
        QVERIFY(!window.openFile(text, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(control.GetWidth(), 120);
        QCOMPARE(window.currentFile(), QFileInfo(path).absoluteFilePath());
    }

    void pagesOfAMultipageTiff()
    {
        MainWindow& window = Show();
        const QString path = m_folder.filePath(QStringLiteral("pages.tif"));
        QVERIFY(WriteTiff(path, {{40, 30, qRgb(200, 0, 0)}, {50, 20, qRgb(0, 200, 0)}, {60, 10, qRgb(0, 0, 200)}}));
        QVERIFY(window.openFile(path));
        CKestrinCtrl& control = window.view().control();
        QCOMPARE(window.pageCount(), 3);
        QCOMPARE(window.statusField(QStringLiteral("page")), QStringLiteral("Page 1 of 3"));
        QCOMPARE(control.GetWidth(), 40);
        QAction* next = Action(QStringLiteral("Next Page"));
        QAction* previous = Action(QStringLiteral("Previous Page"));
        QVERIFY(next && previous);
        QVERIFY(next->isEnabled());
        QVERIFY(!previous->isEnabled());

        next->trigger();
        QCOMPARE(window.currentPage(), 2);
        QCOMPARE(control.GetWidth(), 50);
        QCOMPARE(Pixel(window, 5, 5), Ole(qRgb(0, 200, 0)));
        next->trigger();
        QCOMPARE(control.GetWidth(), 60);
        QCOMPARE(window.statusField(QStringLiteral("page")), QStringLiteral("Page 3 of 3"));
        QVERIFY(!next->isEnabled());
        window.nextPage();  // past the last page: stays
        QCOMPARE(window.currentPage(), 3);
        previous->trigger();
        QCOMPARE(control.GetWidth(), 50);
        QVERIFY(!window.showPage(4));
        QVERIFY(window.showPage(1));
        QCOMPARE(Pixel(window, 5, 5), Ole(qRgb(200, 0, 0)));
    }

    // Each format saves under its own extension, typed or not (the control
    // appends it); the image files read back at their size.
    void savesEachFormat()
    {
        MainWindow& window = Show();
        QVERIFY(window.openFile(WritePattern(m_folder.path(), QStringLiteral("save.png"), 30, 20)));
        const QDir folder(m_folder.path());
        for (const QString format : {"png", "jpg", "tif", "bmp", "gif", "pdf", "emf", "wmf"}) {
            for (const QString& typed : {QStringLiteral("typed-") + format + QStringLiteral(".") + format,
                                        QStringLiteral("bare-") + format}) {
                QString error;
                const QString written = window.saveImage(folder.filePath(typed), format, &error);
                QVERIFY2(!written.isEmpty(), qPrintable(format + QStringLiteral(": ") + error));
                QCOMPARE(QFileInfo(written).fileName(), typed.section(QLatin1Char('.'), 0, 0) + QLatin1Char('.') + format);
                QVERIFY2(QFileInfo(written).size() > 0, qPrintable(written));
            }
        }
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("typed-png.png.png"))));
        // ".jpeg" typed: the control's ".jpg" replaces it.
        QCOMPARE(QFileInfo(window.saveImage(folder.filePath(QStringLiteral("photo.jpeg")), QStringLiteral("jpg"))).fileName(),
                 QStringLiteral("photo.jpg"));
        for (const QString name : {"typed-png.png", "bare-bmp.bmp", "bare-tif.tif", "typed-gif.gif"}) {
            QVERIFY2(window.openFile(folder.filePath(name)), qPrintable(name));
            QCOMPARE(window.view().control().GetWidth(), 30);
        }
    }

    // The zoom steps go from the scale shown; XZoomValue follows the view.
    void zoomSteps()
    {
        MainWindow& window = Show();
        QVERIFY(window.openFile(WritePattern(m_folder.path(), QStringLiteral("zoom.png"), 100, 80)));
        CKestrinCtrl& control = window.view().control();
        control.SetXZoomValue(3.0);
        window.zoomIn();
        QCOMPARE(control.GetCurrentImageWidth(), 125);
        QCOMPARE(window.statusField(QStringLiteral("zoom")), QStringLiteral("125%"));
        QCOMPARE(control.XZoomValue(), 1.25);
        window.zoomOut();
        QCOMPARE(control.GetCurrentImageWidth(), 100);
        window.zoomIn();
        window.zoomActualSize();
        QCOMPARE(control.GetCurrentImageWidth(), 100);
        QCOMPARE(control.XZoomValue(), 1.0);
        // Asked for, a fit fills the window: the side that fits first.
        window.zoomToFit();
        const QSize client = window.view().clientSize();
        const double scale = std::min(client.width() / 100.0, client.height() / 80.0);
        QCOMPARE(control.GetCurrentImageWidth(), int(100 * scale));
        QCOMPARE(window.statusField(QStringLiteral("zoom")), QStringLiteral("%1%").arg(std::lround(100.0 * int(100 * scale) / 100)));
        QCOMPARE(control.XZoomValue(), control.GetCurrentImageWidth() / 100.0);
        // The panel's zoom zooms the view.
        auto* zoom = qobject_cast<QDoubleSpinBox*>(window.propertyPanel().editor(QStringLiteral("XZoomValue")));
        QVERIFY(zoom);
        zoom->setValue(2.0);
        QCOMPARE(control.GetCurrentImageWidth(), 200);
        QVERIFY(!window.isFitted());
    }

    // A selection dragged in selection mode crops the image; undo brings it
    // back, the count showing on the action and the status bar.
    void cropAndUndo()
    {
        MainWindow& window = Show();
        QVERIFY(window.openFile(WritePattern(m_folder.path(), QStringLiteral("crop.png"), 200, 150)));
        CKestrinCtrl& control = window.view().control();
        QAction* select = Action(QStringLiteral("Select"));
        QAction* crop = Action(QStringLiteral("Crop to Selection"));
        QAction* undo = Action(QStringLiteral("Undo"));
        QVERIFY(select && crop && undo);
        QVERIFY(!crop->isEnabled());
        select->trigger();
        QVERIFY(control.XSelectionMode());
        QVERIFY(!control.XMovementMode());
        Press(window.view(), {20, 30});
        Move(window.view(), {60, 50}, Qt::LeftButton);
        Move(window.view(), {100, 90}, Qt::LeftButton);
        Release(window.view(), {100, 90});
        QTRY_VERIFY(crop->isEnabled());
        const int width = control.GetSelectionWidth();
        const int height = control.GetSelectionHeight();
        QVERIFY(width > 0 && height > 0);
        crop->trigger();
        QCOMPARE(control.GetWidth(), width);
        QCOMPARE(control.GetHeight(), height);
        QCOMPARE(undo->text().remove(QLatin1Char('&')), QStringLiteral("Undo (1)"));
        QCOMPARE(window.statusField(QStringLiteral("undo")), QStringLiteral("Undo: 1"));
        undo->trigger();
        QCOMPARE(control.GetWidth(), 200);
        QVERIFY(!undo->isEnabled());
    }

    // The adjustment dialog applies its value as a preview; Cancel takes it
    // back (no undo step left), OK keeps it as one step.
    void adjustmentPreview()
    {
        MainWindow& window = Show();
        QVERIFY(window.openFile(WritePattern(m_folder.path(), QStringLiteral("adjust.png"), 64, 48)));
        CKestrinCtrl& control = window.view().control();
        control.SetXSumbitUndo(false);
        const std::int32_t before = Pixel(window, 30, 20);
        {
            view_app::AdjustmentDialog dialog(window.view(), view_app::Adjustment::Lightness, &window);
            dialog.setValue(0.5);
            QVERIFY(Pixel(window, 30, 20) != before);
            dialog.setValue(0.0);  // neutral: the image as it was
            QCOMPARE(Pixel(window, 30, 20), before);
            dialog.setValue(-0.25);
            QVERIFY(Pixel(window, 30, 20) != before);
            dialog.reject();
        }
        QCOMPARE(Pixel(window, 30, 20), before);
        QCOMPARE(control.GetUndo(), 0);
        QVERIFY(!control.XSumbitUndo());
        {
            view_app::AdjustmentDialog dialog(window.view(), view_app::Adjustment::Gamma, &window);
            dialog.setValue(2.0);
            dialog.accept();
        }
        const std::int32_t adjusted = Pixel(window, 30, 20);
        QVERIFY(adjusted != before);
        QCOMPARE(control.GetUndo(), 1);
        window.undo();
        QCOMPARE(Pixel(window, 30, 20), before);
    }

    // The panel writes the properties; they come back in the next window
    // from the property file in the configuration folder.
    void propertiesPersist()
    {
        QFile::remove(MainWindow::propertiesPath());
        {
            MainWindow& window = Show();
            view_app::PropertyPanel& panel = window.propertyPanel();
            QCOMPARE(panel.names().size(), 18);
            auto* align = qobject_cast<QComboBox*>(panel.editor(QStringLiteral("XAlign")));
            auto* zoom = qobject_cast<QDoubleSpinBox*>(panel.editor(QStringLiteral("XZoomValue")));
            auto* border = qobject_cast<QCheckBox*>(panel.editor(QStringLiteral("XShowBorder")));
            QVERIFY(align && zoom && border);
            align->setCurrentIndex(align->findData(7));
            QCOMPARE(align->currentText(), QStringLiteral("Bottom right"));
            zoom->setValue(2.5);
            border->setChecked(false);
            CKestrinCtrl& control = window.view().control();
            QCOMPARE(control.XAlign(), 7);
            QCOMPARE(control.XZoomValue(), 2.5);
            QVERIFY(!control.XShowBorder());
            // The menu follows a change made in the panel.
            QAction* corner = Action(QStringLiteral("Bottom Right"));
            QVERIFY(corner && corner->isChecked());
            window.saveSettings();
        }
        m_window.reset();
        QVERIFY(QFile::exists(MainWindow::propertiesPath()));
        MainWindow& again = Show();
        again.restoreSettings(false);
        CKestrinCtrl& control = again.view().control();
        QCOMPARE(control.XAlign(), 7);
        QCOMPARE(control.XZoomValue(), 2.5);
        QVERIFY(!control.XShowBorder());
        QCOMPARE(qobject_cast<QComboBox*>(again.propertyPanel().editor(QStringLiteral("XAlign")))->currentData().toInt(), 7);
        QFile::remove(MainWindow::propertiesPath());
    }

    // The panel is hidden until asked for; its rows carry plain labels with
    // the interface's name in the tooltip, and the choices their meanings.
    void panelSpeaksPlainly()
    {
        MainWindow& window = Show(true);
        view_app::PropertyPanel& panel = window.propertyPanel();
        QVERIFY(!panel.isVisible());
        panel.toggleViewAction()->trigger();
        QVERIFY(panel.isVisible());
        QWidget* undo = panel.editor(QStringLiteral("XSumbitUndo"));
        QVERIFY(undo);
        QVERIFY(undo->toolTip().startsWith(QStringLiteral("XSumbitUndo: ")));
        QLabel* label = nullptr;
        for (QLabel* candidate : panel.findChildren<QLabel*>())
            if (candidate->buddy() == undo)
                label = candidate;
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Keep undo steps"));
        auto* back = qobject_cast<QComboBox*>(panel.editor(QStringLiteral("XBackStyle")));
        QVERIFY(back);
        QCOMPARE(back->count(), 54);
        QCOMPARE(back->itemText(back->findData(13)), QStringLiteral("Dot 50%"));
        QVERIFY(!back->itemIcon(back->findData(13)).isNull());
        auto* compression = qobject_cast<QComboBox*>(panel.editor(QStringLiteral("XTiffCompression")));
        QVERIFY(compression);
        QCOMPARE(compression->itemText(compression->findData(2)), QStringLiteral("CCITT Group 4 fax (black and white)"));
        // No second editor of the properties in the Help menu.
        for (QAction* action : window.findChildren<QAction*>())
            QVERIFY(!action->text().contains(QStringLiteral("Control Properties")));
    }

    // Cancelling a conversion ends the command and leaves nothing: no new
    // output, an earlier file at the target as it was, no private folder.
    void cancelledConversionLeavesNoOutput()
    {
        if (qEnvironmentVariableIsEmpty("KESTRIN_SOFFICE") && QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            QSKIP("LibreOffice (soffice) is not installed");
        MainWindow& window = Show();
        window.conversion().setProgram(QStringLiteral(KESTRIN_PROGRAM));
        QTemporaryDir output;
        const QString target = output.filePath(QStringLiteral("slides.pdf"));
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier file");
        earlier.close();

        QSignalSpy finished(&window, &MainWindow::conversionFinished);
        QSignalSpy processing(&window.conversion(), &view_app::PresentationConversion::processing);
        view_app::ConversionRequest request;
        request.presentation = QStringLiteral(KESTRIN_SOURCE_DIR "/examples/three-slides.fodp");
        request.output = target;
        request.format = QStringLiteral("pdf");
        QVERIFY(window.convertPresentation(request));
        QPointer<QProgressDialog> progress = window.progressDialog();
        QVERIFY(progress);
        QVERIFY(progress->isVisible());
        // The command's progress reaches the dialog: the office has started.
        QTRY_VERIFY_WITH_TIMEOUT(progress && progress->value() >= 10, 60000);
        QVERIFY(finished.isEmpty());
        auto* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel);
        cancel->click();
        QVERIFY(finished.wait(60000) || finished.size() == 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(window.conversion().wasCancelled());
        QVERIFY(!window.conversion().isRunning());
        QTRY_VERIFY(!progress);
        QVERIFY(processing.size() >= 2);

        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("the earlier file"));
        earlier.close();
        const QStringList left = QDir(output.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(left, QStringList {QStringLiteral("slides.pdf")});
    }

    // A finished conversion into slide images puts them into the folder
    // (beside what it held), leaves no private folder and shows slide 1.
    void slideImagesIntoAFolder()
    {
        if (qEnvironmentVariableIsEmpty("KESTRIN_SOFFICE") && QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            QSKIP("LibreOffice (soffice) is not installed");
        MainWindow& window = Show();
        window.conversion().setProgram(QStringLiteral(KESTRIN_PROGRAM));
        QTemporaryDir output;
        const QString folder = output.filePath(QStringLiteral("slides"));
        QVERIFY(QDir().mkpath(folder));
        QFile other(folder + QStringLiteral("/readme.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();

        QSignalSpy finished(&window, &MainWindow::conversionFinished);
        view_app::ConversionRequest request;
        request.presentation = QStringLiteral(KESTRIN_SOURCE_DIR "/examples/three-slides.fodp");
        request.output = folder;
        request.format = QStringLiteral("png");
        QVERIFY(window.convertPresentation(request));
        QVERIFY(finished.wait(120000));
        QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
        QVERIFY2(finished.at(0).at(1).toString().endsWith(QStringLiteral(" -> ") + QFileInfo(folder).absoluteFilePath()),
                 qPrintable(finished.at(0).at(1).toString()));
        const QStringList slides = QDir(folder).entryList({QStringLiteral("*.png"), QStringLiteral("*.PNG")}, QDir::Files);
        QCOMPARE(slides.size(), 3);
        QVERIFY(QFile::exists(folder + QStringLiteral("/readme.txt")));
        QCOMPARE(QDir(output.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList {QStringLiteral("slides")});
        QCOMPARE(QFileInfo(window.currentFile()).absolutePath(), QFileInfo(folder).absoluteFilePath());
        QVERIFY(window.view().control().GetWidth() > 0);
    }

    // Opened, an image larger than the window is fitted and centred; the
    // fit stays on across the control's resets (a page, an undo, a cancelled
    // preview) and a resize; a zoom ends it and its scale is kept instead.
    void fitIsKeptAcrossPagesUndoAndCancel()
    {
        MainWindow& window = Show(true);
        const QString path = m_folder.filePath(QStringLiteral("big.tif"));
        QVERIFY(WriteTiff(path, {{1600, 1200, qRgb(200, 0, 0)}, {900, 1800, qRgb(0, 200, 0)}}));
        QVERIFY(window.openFile(path));
        CKestrinCtrl& control = window.view().control();
        const auto fittedAndCentred = [&control](int width, int height) {
            const double scale = std::min(double(control.ClientWidth()) / width, double(control.ClientHeight()) / height);
            const int shown = control.GetCurrentImageWidth();
            const int shownHeight = control.GetCurrentImageHeight();
            return shown == int(scale * width) && shownHeight == int(scale * height)
                && int(control.GetImageXpos()) == (control.ClientWidth() - shown) / 2
                && int(control.GetImageYpos()) == (control.ClientHeight() - shownHeight) / 2;
        };
        QVERIFY(window.isFitted());
        QVERIFY(fittedAndCentred(1600, 1200));
        // The backdrop around it is the viewer's neutral grey, not white.
        const bool besides = control.GetImageXpos() > 1;
        QCOMPARE(Pixel(window, besides ? 0 : control.ClientWidth() / 2, besides ? control.ClientHeight() / 2 : 0)
                     & 0xFFFFFF,
                 0x404040);

        struct Step {
            const char* what;
            std::function<void()> run;
            int width, height;
        };
        const Step steps[] = {
            {"next page", [&] { window.nextPage(); }, 900, 1800},
            {"rotate", [&] { Action(QStringLiteral("Rotate Right"))->trigger(); }, 1800, 900},
            {"undo", [&] { window.undo(); }, 900, 1800},
            {"cancelled preview",
             [&] {
                 // The menu's dialog, its preview reloading the image, then Cancel.
                 QTimer::singleShot(0, &window, [&window] {
                     if (auto* dialog = window.findChild<view_app::AdjustmentDialog*>()) {
                         dialog->setValue(0.5);
                         dialog->reject();
                     }
                 });
                 window.findChild<QAction*>(QStringLiteral("lightness"))->trigger();
             },
             900, 1800},
            {"previous page", [&] { window.previousPage(); }, 1600, 1200},
            {"resize", [&] {
                 window.resize(1000, 700);
                 QTest::qWait(50);
                 QCoreApplication::processEvents();
             }, 1600, 1200},
        };
        for (const Step& step : steps) {
            step.run();
            QVERIFY2(window.isFitted(), step.what);
            QVERIFY2(fittedAndCentred(step.width, step.height), step.what);
        }
        // A zoom ends the fit; the next page is shown at that scale.
        window.zoomActualSize();
        QVERIFY(!window.isFitted());
        window.nextPage();
        QCOMPARE(control.GetCurrentImageWidth(), 900);
        // Kept at 1:1 when the setting says so.
        window.setFitOnOpen(false);
        QVERIFY(window.openFile(path));
        QVERIFY(!window.isFitted());
        QCOMPARE(control.GetCurrentImageWidth(), 1600);
    }

    // The page strip lists the pages with their thumbnails (made in the
    // background); a click shows that page, and the page shown is marked.
    void stripClickGoesToPage()
    {
        MainWindow& window = Show();
        const QString path = m_folder.filePath(QStringLiteral("strip.tif"));
        QVERIFY(WriteTiff(path, {{40, 30, qRgb(200, 0, 0)}, {50, 20, qRgb(0, 200, 0)}, {60, 10, qRgb(0, 0, 200)}}));
        QVERIFY(window.openFile(path));
        view_app::PageStrip& strip = window.pageStrip();
        QVERIFY(strip.isVisible());
        QCOMPARE(strip.pageCount(), 3);
        QTRY_COMPARE(strip.thumbnailCount(), 3);
        QListWidget* list = strip.list();
        QCOMPARE(list->currentRow(), 0);
        // The thumbnail of page 3 is that page's blue, scaled.
        const QImage third = list->item(2)->icon().pixmap(list->iconSize()).toImage();
        QCOMPARE(third.pixel(third.width() / 2, third.height() / 2) & 0xFFFFFF, qRgb(0, 0, 200) & 0xFFFFFF);

        const QRect item = list->visualItemRect(list->item(2));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QCOMPARE(window.currentPage(), 3);
        QCOMPARE(window.view().control().GetWidth(), 60);
        window.previousPage();
        QCOMPARE(list->currentRow(), 1);
        // A single image has no strip.
        QVERIFY(window.openFile(WritePattern(m_folder.path(), QStringLiteral("single.png"), 20, 20)));
        QVERIFY(!strip.isVisible());
        QCOMPARE(strip.pageCount(), 0);
    }

    // Save writes the file back in its own format; an edit marks the window,
    // and closing, opening another file or quitting asks first: Cancel keeps
    // everything, Discard lets the edit go, Save saves it first.
    void saveCloseAndTheUnsavedPrompt()
    {
        MainWindow& window = Show();
        const QString path = WritePattern(m_folder.path(), QStringLiteral("edit.png"), 30, 20);
        QVERIFY(window.openFile(path));
        CKestrinCtrl& control = window.view().control();
        QList<QString> asked;
        QMessageBox::StandardButton answer = QMessageBox::Cancel;
        window.setUnsavedQuestion([&](const QString& text) {
            asked << text;
            return answer;
        });
        const std::int32_t before = Pixel(window, 3, 3);
        QVERIFY(!window.isModified());
        QVERIFY(window.closeImage());  // nothing to lose: no question
        QVERIFY(asked.isEmpty());
        QCOMPARE(control.GetWidth(), 0);

        QVERIFY(window.openFile(path));
        Action(QStringLiteral("Invert Colours"))->trigger();
        QVERIFY(window.isModified());
        QVERIFY(window.windowTitle().contains(QStringLiteral("edit.png *")));
        const std::int32_t inverted = Pixel(window, 3, 3);
        QVERIFY(inverted != before);

        answer = QMessageBox::Cancel;
        QVERIFY(!window.closeImage());
        QVERIFY(!window.openFile(WritePattern(m_folder.path(), QStringLiteral("other.png"), 10, 10)));
        window.close();
        QVERIFY(window.isVisible());
        QCOMPARE(asked.size(), 3);
        QCOMPARE(Pixel(window, 3, 3), inverted);

        answer = QMessageBox::Save;
        QVERIFY(window.closeImage());
        QVERIFY(!window.isModified());
        QVERIFY(window.openFile(path));
        QCOMPARE(Pixel(window, 3, 3), inverted);  // saved into the file itself, as PNG

        Action(QStringLiteral("Invert Colours"))->trigger();
        answer = QMessageBox::Discard;
        QVERIFY(window.openFile(path));
        QCOMPARE(Pixel(window, 3, 3), inverted);
        // Save with nothing changed writes the file again, in place.
        QFile::remove(path);
        QVERIFY(window.save());
        QVERIFY(QFile::exists(path));
        QCOMPARE(QImage(path).size(), QSize(30, 20));
    }

    // The keys people expect: bound whatever the desktop's key scheme, and
    // doing what they say when pressed.
    void keys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("keys");
        QTest::newRow("open") << "open" << "Ctrl+O";
        QTest::newRow("save") << "save" << "Ctrl+S";
        QTest::newRow("save as") << "saveAs" << "Ctrl+Shift+S";
        QTest::newRow("close") << "close" << "Ctrl+W";
        QTest::newRow("print") << "print" << "Ctrl+P";
        QTest::newRow("quit") << "quit" << "Ctrl+Q";
        QTest::newRow("copy") << "copy" << "Ctrl+C";
        QTest::newRow("paste") << "paste" << "Ctrl+V";
        QTest::newRow("undo") << "undo" << "Ctrl+Z";
        QTest::newRow("zoom in") << "zoomIn" << "Ctrl++";
        QTest::newRow("zoom out") << "zoomOut" << "Ctrl+-";
        QTest::newRow("fit") << "fit" << "F";
        QTest::newRow("next image") << "nextImage" << "Right";
        QTest::newRow("next image, space") << "nextImage" << "Space";
        QTest::newRow("previous image") << "previousImage" << "Left";
        QTest::newRow("previous image, backspace") << "previousImage" << "Backspace";
        QTest::newRow("next page") << "nextPage" << "PgDown";
        QTest::newRow("last page") << "lastPage" << "Ctrl+End";
    }

    void keys()
    {
        QFETCH(QString, action);
        QFETCH(QString, keys);
        Show();
        auto* found = m_window->findChild<QAction*>(action);
        QVERIFY(found);
        QVERIFY2(found->shortcuts().contains(QKeySequence(keys, QKeySequence::PortableText)),
                 qPrintable(QKeySequence::listToString(found->shortcuts())));
    }

    // Arrows, Space and Backspace step through the folder's images (by name,
    // numbers in order); Page Down through the pages; Ctrl+wheel zooms with
    // the image point under the pointer kept there.
    void keysStepAndZoom()
    {
        MainWindow& window = Show();
        QTemporaryDir folder;
        for (const char* name : {"img2.png", "img10.png", "img1.png"})
            WritePattern(folder.path(), QLatin1String(name), 40, 30);
        QFile text(folder.filePath(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.close();
        QVERIFY(window.openFile(folder.filePath(QStringLiteral("img1.png"))));
        // Keys reach the shortcuts of the active window (an X server without
        // a window manager activates a window only when asked).
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto shown = [&window] { return QFileInfo(window.currentFile()).fileName(); };
        QTest::keyClick(&window.view(), Qt::Key_Right);
        QCOMPARE(shown(), QStringLiteral("img2.png"));
        QTest::keyClick(&window.view(), Qt::Key_Space);
        QCOMPARE(shown(), QStringLiteral("img10.png"));
        QTest::keyClick(&window.view(), Qt::Key_Right);  // round to the first
        QCOMPARE(shown(), QStringLiteral("img1.png"));
        QTest::keyClick(&window.view(), Qt::Key_Backspace);
        QCOMPARE(shown(), QStringLiteral("img10.png"));
        QTest::keyClick(&window.view(), Qt::Key_Left);
        QCOMPARE(shown(), QStringLiteral("img2.png"));

        const QString pages = m_folder.filePath(QStringLiteral("keys.tif"));
        QVERIFY(WriteTiff(pages, {{40, 30, qRgb(200, 0, 0)}, {50, 20, qRgb(0, 200, 0)}}));
        QVERIFY(window.openFile(pages));
        QTest::keyClick(&window.view(), Qt::Key_PageDown);
        QCOMPARE(window.currentPage(), 2);

        // Larger than the window, so the zoomed image scrolls under the pointer.
        QVERIFY(window.openFile(WritePattern(m_folder.path(), QStringLiteral("wheel.png"), 1200, 900)));
        CKestrinCtrl& control = window.view().control();
        const QPoint at(300, 200);
        const double imageX = at.x() - control.GetImageXpos();
        const double imageY = at.y() - control.GetImageYpos();
        Wheel(window.view(), 120, Qt::ControlModifier, at);
        QCOMPARE(control.GetCurrentImageWidth(), 1500);
        QCOMPARE(window.statusField(QStringLiteral("zoom")), QStringLiteral("125%"));
        QVERIFY2(std::abs((at.x() - control.GetImageXpos()) / 1.25 - imageX) <= 1.0, qPrintable(QString::number(control.GetImageXpos())));
        QVERIFY(std::abs((at.y() - control.GetImageYpos()) / 1.25 - imageY) <= 1.0);
        Wheel(window.view(), -120, Qt::ControlModifier, at);
        QCOMPARE(control.GetCurrentImageWidth(), 1200);
    }

    // The selection's size and place in image pixels are on the status bar;
    // a zoom, a page or a file drops the selection; the pointer's readout
    // goes when the pointer leaves the image or the image changes.
    void selectionAndPointerReadouts()
    {
        MainWindow& window = Show();
        const QString path = m_folder.filePath(QStringLiteral("select.tif"));
        QVERIFY(WriteTiff(path, {{200, 150, qRgb(200, 0, 0)}, {200, 150, qRgb(0, 200, 0)}}));
        QVERIFY(window.openFile(path));
        window.view().repaint();
        CKestrinCtrl& control = window.view().control();
        Action(QStringLiteral("Select"))->trigger();
        const auto select = [&window] {
            Press(window.view(), {20, 30});
            Move(window.view(), {60, 50}, Qt::LeftButton);
            Move(window.view(), {100, 90}, Qt::LeftButton);
            Release(window.view(), {100, 90});
        };
        select();
        QTRY_VERIFY(control.HasSelection());
        QCOMPARE(window.statusField(QStringLiteral("selection")), QStringLiteral("Selection 80 × 60 at 20, 30"));
        QCOMPARE(window.statusField(QStringLiteral("pixel")), QStringLiteral("100, 90  #C80000"));

        window.zoomIn();
        QVERIFY(!control.HasSelection());
        QCOMPARE(window.statusField(QStringLiteral("selection")), QString());
        window.zoomActualSize();
        window.view().repaint();
        select();
        QTRY_VERIFY(control.HasSelection());
        window.nextPage();
        QVERIFY(!control.HasSelection());
        QCOMPARE(window.statusField(QStringLiteral("pixel")), QString());
        QVERIFY(control.XSelectionMode());  // the mode stays

        Move(window.view(), {10, 10});
        QVERIFY(!window.statusField(QStringLiteral("pixel")).isEmpty());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&window.view(), &leave);
        QCOMPARE(window.statusField(QStringLiteral("pixel")), QString());
        Move(window.view(), {10, 10});
        QVERIFY(window.openFile(WritePattern(m_folder.path(), QStringLiteral("next.png"), 30, 30)));
        QCOMPARE(window.statusField(QStringLiteral("pixel")), QString());
    }

    // A presentation opened in the viewer is converted in the background and
    // shown as its slides, one page each, with the strip; the title and the
    // status bar name the deck. Cancel leaves what was shown before.
    void deckOpensAsPages()
    {
        if (qEnvironmentVariableIsEmpty("KESTRIN_SOFFICE") && QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            QSKIP("LibreOffice (soffice) is not installed");
        MainWindow& window = Show(true);
        const QString deck = QStringLiteral(KESTRIN_SOURCE_DIR "/examples/three-slides.fodp");
        QSignalSpy opened(&window, &MainWindow::deckOpened);
        QString error;
        QVERIFY2(window.openFile(deck, &error), qPrintable(error));
        auto* progress = window.findChild<QProgressBar*>(QStringLiteral("deckProgress"));
        QVERIFY(progress && progress->isVisible());
        // The window answers while the office works.
        QVERIFY(window.deckConversion().isRunning());
        QVERIFY(opened.wait(120000));
        QVERIFY2(opened.at(0).at(0).toBool(), qPrintable(opened.at(0).at(1).toString()));
        QVERIFY(!progress->isVisible());
        QVERIFY(window.isDeck());
        QCOMPARE(window.currentFile(), QFileInfo(deck).absoluteFilePath());
        QCOMPARE(window.pageCount(), 3);
        QCOMPARE(window.statusField(QStringLiteral("page")), QStringLiteral("Slide 1 of 3"));
        QVERIFY2(window.statusField(QStringLiteral("format")).startsWith(QStringLiteral("Presentation, 3 slides")),
                 qPrintable(window.statusField(QStringLiteral("format"))));
        QVERIFY2(window.windowTitle().startsWith(QStringLiteral("three-slides.fodp (slide 1 of 3)")),
                 qPrintable(window.windowTitle()));
        QCOMPARE(window.pageStrip().pageCount(), 3);
        QVERIFY(window.isFitted());
        // The property panel names the deck, not the viewer's file of its pages.
        auto* fileField = qobject_cast<QLineEdit*>(window.propertyPanel().editor(QStringLiteral("XFileName")));
        QVERIFY(fileField);
        QCOMPARE(fileField->text(), QFileInfo(deck).absoluteFilePath());
        CKestrinCtrl& control = window.view().control();
        const int width = control.GetWidth();
        QVERIFY(width > 100);
        window.nextPage();
        QCOMPARE(window.statusField(QStringLiteral("page")), QStringLiteral("Slide 2 of 3"));

        // Cancelled as soon as it has started: the deck shown stays.
        opened.clear();
        QVERIFY(window.openFile(deck));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("deckCancel")), Qt::LeftButton);
        QVERIFY(opened.wait(120000));
        QCOMPARE(opened.at(0).at(0).toBool(), false);
        QCOMPARE(window.currentPage(), 2);
        QCOMPARE(control.GetWidth(), width);
        QVERIFY(!window.deckConversion().isRunning());
        // Its pages are still there to go to.
        window.previousPage();
        QCOMPARE(window.currentPage(), 1);
        QCOMPARE(control.GetWidth(), width);
    }

    // kestrin-view FILE --screenshot OUT.png draws the window with the image
    // area exactly as `kestrin call --snapshot` draws the control in the same
    // state: the same file, the same saved properties, the same client size.
    void screenshotMatchesTheHeadlessSnapshot()
    {
        QTemporaryDir config;
        const QString propertiesFolder = config.filePath(QStringLiteral("Kestrin/kestrin-view"));
        QVERIFY(QDir().mkpath(propertiesFolder));
        const QString properties = propertiesFolder + QStringLiteral("/control-properties.txt");
        const QString image = WritePattern(m_folder.path(), QStringLiteral("shot.png"), 160, 120);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

        // The properties as the command line saves them.
        Run run = RunProgram(QStringLiteral(KESTRIN_PROGRAM),
                             {"call", "XAlign=4", "--", "BackColor=" + QString::number(0x00336699), "--",
                              "XBorderColor=255", "--", "--save-props", properties},
                             environment);
        QVERIFY2(run.status == 0, qPrintable(run.err));

        const QString shot = m_folder.filePath(QStringLiteral("window.png"));
        run = RunProgram(QStringLiteral(KESTRIN_VIEW_PROGRAM), {image, "--screenshot", shot}, environment);
        QVERIFY2(run.status == 0, qPrintable(run.err));
        static const QRegularExpression area(QStringLiteral("image area is at (\\d+),(\\d+), (\\d+)x(\\d+)"));
        const QRegularExpressionMatch match = area.match(run.out);
        QVERIFY2(match.hasMatch(), qPrintable(run.out));
        const QRect client(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                           match.captured(4).toInt());
        const QImage window = QImage(shot).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(window.size(), QSize(800, 600));
        QVERIFY(client.width() > 160 && client.height() > 120);
        QVERIFY(QRect(QPoint(0, 0), window.size()).contains(client));
        // The screenshot changed no saved state.
        QVERIFY(!QFile::exists(config.filePath(QStringLiteral("Kestrin/kestrin-view.conf"))));

        const QString snapshot = m_folder.filePath(QStringLiteral("snapshot.png"));
        run = RunProgram(QStringLiteral(KESTRIN_PROGRAM),
                         {"call", "--client", QStringLiteral("%1x%2").arg(client.width()).arg(client.height()),
                          "--load-props", properties, "--snapshot", snapshot, "LoadImage", image},
                         environment);
        QVERIFY2(run.status == 0, qPrintable(run.err));
        const QImage headless = QImage(snapshot).convertToFormat(QImage::Format_RGB32);
        const QString difference = FirstDifference(window.copy(client), headless);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The image is centred on the saved background.
        QCOMPARE(headless.pixel(2, 2) & 0xFFFFFF, 0x996633u);
    }
};

int main(int argc, char** argv)
{
    // The windows read and write their settings in a folder of their own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrin"));
    QApplication::setApplicationName(QStringLiteral("kestrin-view-tests"));
    ViewAppTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "view_app_tests.moc"
