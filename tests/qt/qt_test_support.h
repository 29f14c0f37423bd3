// Shared pieces of the Qt host's tests: input events sent straight to a
// widget (as the window system would deliver them) and test images.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QString>
#include <QWheelEvent>
#include <QWidget>

namespace kestrin::qttest {

inline void SendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, buttons, modifiers);
    QApplication::sendEvent(&widget, &event);
}

inline void Press(QWidget& widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    SendMouse(widget, QEvent::MouseButtonPress, at, button, button);
}

inline void Release(QWidget& widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    SendMouse(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

inline void Move(QWidget& widget, QPoint at, Qt::MouseButtons buttons = Qt::NoButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    SendMouse(widget, QEvent::MouseMove, at, Qt::NoButton, buttons, modifiers);
}

inline void Wheel(QWidget& widget, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  QPoint at = {10, 10})
{
    QWheelEvent event(QPointF(at), widget.mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

// A width x height picture whose every pixel differs from its neighbours,
// written as PNG to `path`.
inline QImage PatternImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, ((x + y) * 3) & 0xFF));
    return image;
}

inline QString WritePattern(const QString& folder, const QString& name, int width, int height)
{
    QString path = folder + QLatin1Char('/') + name;
    PatternImage(width, height).save(path, "PNG");
    return path;
}

}  // namespace kestrin::qttest
