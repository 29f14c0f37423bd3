// kestrin-view: the image viewer and converter on the Kestrin widget.
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QImageWriter>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "hosts/qt/view_app/deck_conversion.h"
#include "hosts/qt/view_app/main_window.h"
#include "hosts/qt/view_app/page_strip.h"
#include "hosts/qt/view_app/view_options.h"

namespace {

// Whether `name` is among the arguments before "--" (read before the
// application exists, which needs a display).
bool HasOption(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

// Opens `file` for a screenshot: an image at once, a presentation once its
// slides are converted (the first slide is the picture).
bool openAndWait(kestrin::view_app::MainWindow& window, const QString& file, QString& error)
{
    QEventLoop loop;
    bool deckShown = false;
    QObject::connect(&window, &kestrin::view_app::MainWindow::deckOpened, &loop,
                     [&](bool ok, const QString& message) {
                         deckShown = ok;
                         if (!ok)
                             error = message;
                         loop.quit();
                     });
    if (!window.openFile(file, &error))
        return false;
    if (window.deckConversion().isRunning()) {
        loop.exec();
        if (!deckShown)
            return false;
    }
    // The page strip as it looks once its thumbnails are in.
    kestrin::view_app::PageStrip& strip = window.pageStrip();
    if (strip.thumbnailCount() < strip.pageCount()) {
        QObject::connect(&strip, &kestrin::view_app::PageStrip::thumbnailsDone, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace kestrin::view_app;
    // Help and version need no display.
    if (HasOption(argc, argv, "--help") || HasOption(argc, argv, "-h")) {
        std::fputs(kViewUsage, stdout);
        return 0;
    }
    if (HasOption(argc, argv, "--version")) {
        std::printf("kestrin-view %s\n", KESTRIN_VERSION);
        return 0;
    }
    // A screenshot is drawn off screen unless a platform is asked for, so it
    // works without a display (over ssh, in a container).
    if (HasOption(argc, argv, "--screenshot") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && !HasOption(argc, argv, "-platform"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrin"));
    QApplication::setApplicationName(QStringLiteral("kestrin-view"));
    QApplication::setApplicationVersion(QStringLiteral(KESTRIN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrin-view"));

    ViewOptions options;
    QString error;
    if (!ParseViewOptions(QApplication::arguments().mid(1), options, error)) {
        std::fprintf(stderr, "kestrin-view: %s (see kestrin-view --help)\n", qPrintable(error));
        return 2;
    }

    MainWindow window;
    if (!options.screenshot.isEmpty()) {
        window.setPersistent(false);
        window.setMessageBoxes(false);
        window.restoreSettings(false);
        window.resize(options.size);
        window.show();
        QApplication::processEvents();
        // Opened at the window's final size, as a user sees it.
        if (!options.file.isEmpty() && !openAndWait(window, options.file, error)) {
            std::fprintf(stderr, "kestrin-view: %s\n", qPrintable(error));
            return 1;
        }
        QApplication::processEvents();
        const QImage frame = window.grab().toImage();
        QImageWriter writer(options.screenshot, "png");
        if (!writer.write(frame)) {
            std::fprintf(stderr, "kestrin-view: cannot write %s: %s\n", qPrintable(options.screenshot),
                         qPrintable(writer.errorString()));
            return 1;
        }
        const QRect client = window.clientRect();
        std::printf("kestrin-view: wrote %s (%dx%d); the image area is at %d,%d, %dx%d\n",
                    qPrintable(options.screenshot), frame.width(), frame.height(), client.x(), client.y(),
                    client.width(), client.height());
        return 0;
    }

    window.restoreSettings(true);
    window.show();
    if (!options.file.isEmpty()) {
        const QString file = options.file;
        QTimer::singleShot(0, &window, [&window, file] {
            QString reason;
            if (!window.openFile(file, &reason))
                window.statusBar()->showMessage(reason, 10000);
        });
    }
    return app.exec();
}
