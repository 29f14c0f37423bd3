// How the window shows the image: fitted or at the user's scale (kept across
// the control's resets), zoom steps, zoom around the pointer, alignment,
// the mouse mode and the pointer's readout.
#include <QLabel>

#include <algorithm>
#include <cmath>

#include "control/kestrin_ctrl.h"
#include "hosts/qt/view_app/main_window.h"

namespace kestrin::view_app {

namespace {

QString ColorName(std::int32_t ole)
{
    return QStringLiteral("#%1%2%3")
        .arg(ole & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((ole >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((ole >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The scale the control draws the image at now.
double ShownScale(CKestrinCtrl& control)
{
    return control.GetWidth() > 0 ? double(control.GetCurrentImageWidth()) / control.GetWidth() : 1.0;
}

// Runs a zoom member with XZoomValue set to `value` for that one call.
template <typename Zoom>
void WithZoomValue(CKestrinCtrl& control, double value, Zoom zoom)
{
    control.SetXZoomValue(value);
    zoom(control);
}

}  // namespace

void MainWindow::keepView()
{
    CKestrinCtrl& control = m_view->control();
    if (!control.Image() || control.GetWidth() <= 0)
        return;
    if (m_fitted) {
        applyFit();
        return;
    }
    // A load drew the image at 100% again: back to the user's scale.
    if (std::abs(ShownScale(control) - m_scale) * control.GetWidth() >= 1.0)
        WithZoomValue(control, m_scale, [](CKestrinCtrl& c) { c.ZoomByOriginal(); });
    control.SetXZoomValue(ShownScale(control));
}

void MainWindow::applyFit()
{
    CKestrinCtrl& control = m_view->control();
    if (!control.Image() || control.GetWidth() <= 0)
        return;
    clearSelection();
    control.ZoomToFit();
    // An image smaller than the window is shown at its own size unless the
    // user asked for it to fill the window.
    if (!m_fitEnlarges && ShownScale(control) > 1.0)
        WithZoomValue(control, 1.0, [](CKestrinCtrl& c) { c.ZoomByOriginal(); });
    // Centred whatever the alignment: the whole image shows, so nothing
    // scrolls, and the move keeps the alignment from placing it again.
    control.MoveTo((control.ClientWidth() - control.GetCurrentImageWidth()) / 2,
                   (control.ClientHeight() - control.GetCurrentImageHeight()) / 2);
    m_fitted = true;
    m_scale = ShownScale(control);
    control.SetXZoomValue(m_scale);
}

void MainWindow::zoomTo(double scale)
{
    CKestrinCtrl& control = m_view->control();
    if (!control.Image() || control.GetWidth() <= 0 || !(scale > 0))
        return;
    clearSelection();
    WithZoomValue(control, scale, [](CKestrinCtrl& c) { c.ZoomByOriginal(); });
    m_fitted = false;
    m_scale = ShownScale(control);
    control.SetXZoomValue(m_scale);
}

void MainWindow::zoomAround(double factor, QPoint pointer)
{
    CKestrinCtrl& control = m_view->control();
    if (!control.Image() || control.GetWidth() <= 0)
        return;
    // The image point under the pointer stays under it.
    const double before = ShownScale(control);
    const double imageX = (pointer.x() - control.GetImageXpos()) / before;
    const double imageY = (pointer.y() - control.GetImageYpos()) / before;
    zoomTo(before * factor);
    const double after = ShownScale(control);
    const auto axis = [](double image, double scale, int at, int shown, int client) {
        // Scrolled so the point stays put where the image overflows; centred where it does not.
        return shown > client ? int(std::lround(image * scale - at)) : -(client - shown) / 2;
    };
    const int x = axis(imageX, after, pointer.x(), control.GetCurrentImageWidth(), control.ClientWidth());
    const int y = axis(imageY, after, pointer.y(), control.GetCurrentImageHeight(), control.ClientHeight());
    control.SetScrollBarPos(x, y);
    if (control.GetCurrentImageWidth() <= control.ClientWidth())
        control.MoveXTo(-x);
    if (control.GetCurrentImageHeight() <= control.ClientHeight())
        control.MoveYTo(-y);
    viewChanged();
}

void MainWindow::zoomIn()
{
    zoomTo(ShownScale(m_view->control()) * 1.25);
    viewChanged();
}

void MainWindow::zoomOut()
{
    zoomTo(ShownScale(m_view->control()) * 0.8);
    viewChanged();
}

void MainWindow::zoomActualSize()
{
    zoomTo(1.0);
    viewChanged();
}

void MainWindow::zoomToFit()
{
    m_fitEnlarges = true;
    applyFit();
    viewChanged();
}

void MainWindow::stretchToWindow()
{
    clearSelection();
    m_view->control().FitToWindow();
    m_fitted = false;
    viewChanged();
}

void MainWindow::clearSelection()
{
    CKestrinCtrl& control = m_view->control();
    // Switching selection mode off drops the selection; on again keeps the mode.
    if (control.HasSelection() && control.XSelectionMode()) {
        control.SetXSelectionMode(false);
        control.SetXSelectionMode(true);
    }
}

void MainWindow::setAlignment(int align)
{
    m_view->control().SetXAlign(std::int16_t(align));
    m_fitted = false;
    viewChanged();
}

void MainWindow::setMouseMode(int mode)
{
    CKestrinCtrl& control = m_view->control();
    if (mode == 0) {
        control.SetXMovementMode(true);
    } else if (mode == 1) {
        control.SetXSelectionMode(true);
    } else {
        control.SetXMovementMode(false);
        control.SetXSelectionMode(false);
    }
    viewChanged();
}

void MainWindow::showPointer(int x, int y)
{
    CKestrinCtrl& control = m_view->control();
    const std::int32_t color = control.GetPixelColor(x, y);
    const int shown = control.GetCurrentImageWidth();
    const int shownHeight = control.GetCurrentImageHeight();
    if (!control.Image() || color < 0 || shown <= 0 || shownHeight <= 0) {
        m_pixelLabel->clear();
        return;
    }
    const int imageX = int(std::floor((x - control.GetImageXpos()) * control.GetWidth() / shown));
    const int imageY = int(std::floor((y - control.GetImageYpos()) * control.GetHeight() / shownHeight));
    // Only the image's own pixels, not the background around it.
    if (imageX < 0 || imageY < 0 || imageX >= control.GetWidth() || imageY >= control.GetHeight()) {
        m_pixelLabel->clear();
        return;
    }
    m_pixelLabel->setText(tr("%1, %2  %3").arg(imageX).arg(imageY).arg(ColorName(color)));
    // A selection being drawn shows its size as it grows.
    if (control.XSelectionMode() && control.HasSelection())
        refresh();
}

}  // namespace kestrin::view_app
