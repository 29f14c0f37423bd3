// kestrin-view on the offscreen platform: the window the program shows,
// driven through its actions, and the program itself for --screenshot.
#include <QAction>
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

#include <memory>

#include "hosts/qt/view_app/dialogs.h"
#include "hosts/qt/view_app/main_window.h"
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
        if (!viewerLook) {
            m_window->setFitOnOpen(false);
            m_window->view().control().SetXAlign(2);
        }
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
        QCOMPARE(window.statusField(QStringLiteral("page")), QStringLiteral("Page 1 of 1"));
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
            align->setCurrentIndex(align->findText(QStringLiteral("Center")));
            zoom->setValue(2.5);
            border->setChecked(false);
            CKestrinCtrl& control = window.view().control();
            QCOMPARE(control.XAlign(), 4);
            QCOMPARE(control.XZoomValue(), 2.5);
            QVERIFY(!control.XShowBorder());
            // The menu follows a change made in the panel.
            QAction* centre = Action(QStringLiteral("Centre"));
            QVERIFY(centre && centre->isChecked());
            window.saveSettings();
        }
        m_window.reset();
        QVERIFY(QFile::exists(MainWindow::propertiesPath()));
        MainWindow& again = Show();
        again.restoreSettings(false);
        CKestrinCtrl& control = again.view().control();
        QCOMPARE(control.XAlign(), 4);
        QCOMPARE(control.XZoomValue(), 2.5);
        QVERIFY(!control.XShowBorder());
        QCOMPARE(qobject_cast<QComboBox*>(again.propertyPanel().editor(QStringLiteral("XAlign")))->currentText(),
                 QStringLiteral("Center"));
        QFile::remove(MainWindow::propertiesPath());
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
