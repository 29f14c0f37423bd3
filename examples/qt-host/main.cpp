// A Qt window of a host's own with the Kestrin control in it and a toolbar
// that drives the control's typed members.
//
//   qt-host IMAGE [SCREENSHOT]   with SCREENSHOT: saves one frame there and ends
#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <kestrin/qt/kestrin_widget.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        qWarning("usage: qt-host IMAGE [SCREENSHOT]");
        return 2;
    }
    QMainWindow window;
    auto* view = new kestrin::qt::KestrinWidget;
    window.setCentralWidget(view);
    kestrin::CKestrinCtrl& control = view->control();

    QToolBar* tools = window.addToolBar("View");
    tools->addAction("Fit", [&] { control.ZoomToFit(); });
    tools->addAction("1:1", [&] { control.SetXZoomValue(1.0); control.ZoomByOriginal(); });
    tools->addAction("Rotate", [&] { control.Rotate90(); });
    tools->addAction("Grey", [&] { control.ImgToGrayScaled(); });
    QObject::connect(view, &kestrin::qt::KestrinWidget::mouseMoved, [&](int x, int y) {
        window.statusBar()->showMessage(QString("%1, %2").arg(x).arg(y));
    });

    control.LoadImage(argv[1]);
    window.resize(640, 480);
    window.show();
    if (argc == 3) {
        QTimer::singleShot(0, [&] { app.exit(window.grab().save(argv[2]) ? 0 : 1); });
    }
    return app.exec();
}
