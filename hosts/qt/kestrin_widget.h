// KestrinWidget: one Kestrin control in a Qt widget. The widget is the
// control's window: it paints the control's client surface, owns the two
// scroll bars (with the range, page and position rules of the headless
// window), delivers mouse, wheel, scroll and size messages, and turns the
// control's events into signals.
//
//   QApplication app(argc, argv);
//   kestrin::qt::KestrinWidget view;
//   view.control().LoadImage("scan.tif");
//   view.show();
//   return app.exec();
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

#include "control/kestrin_ctrl.h"
#include "platform/export.h"
#include "platform/window/window_host.h"

class QScrollBar;

namespace kestrin::qt {

class QtHostServices;

class KESTRIN_API KestrinWidget : public QWidget {
    Q_OBJECT
public:
    explicit KestrinWidget(QWidget* parent = nullptr);
    ~KestrinWidget() override;

    // The control, through its typed members or its dispatch interface.
    CKestrinCtrl& control();
    IDispatch& dispatch();
    // The host services the control calls (message boxes, dialogs, the
    // clipboard and the print dialog), parented to this widget.
    QtHostServices& services();

    // The client surface as last painted (a copy, QImage::Format_RGB32).
    QImage clientImage() const;
    // The client area: the widget less the visible scroll bars.
    QSize clientSize() const;
    // The window's scroll bars (hidden until the control shows them).
    QScrollBar* horizontalScrollBar() const;
    QScrollBar* verticalScrollBar() const;
    // The window side as the control sees it (scroll information, capture,
    // the cursor it set).
    const WindowHost& windowHost() const;

    QSize sizeHint() const override;

signals:
    // The control's Processing event (a multipage conversion's progress).
    void processing(double current, double maximum);
    // The control's Complete event.
    void complete();
    // The pointer moved over the client (or anywhere while captured), in
    // client coordinates, after the control handled the move.
    void mouseMoved(int x, int y);
    // The control's Click and DblClick events.
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Window;
    class EventSink;
    friend class Window;
    friend class EventSink;
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace kestrin::qt
