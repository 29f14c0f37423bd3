// The zoom operations, fit-to-window mode and the drawn-size queries.
#include "control/kestrin_ctrl.h"
#include "view/view_geometry.h"

namespace kestrin {

namespace {

// An image with no pixels has no size to zoom: dividing by its zero width
// would record an infinite or undefined scale.
bool HasPixelSize(const imaging::Bitmap& image)
{
    return image.Width() > 0 && image.Height() > 0;
}

}  // namespace

// The steps that end every zoom operation.
void CKestrinCtrl::EndZoom()
{
    m_alignPending = true;
    m_eraseBackground = false;
    m_fitToWindow = false;
    UpdateScrollBars();
    InvalidateClient();
}

void CKestrinCtrl::ZoomToScale(double scale)
{
    const view::ZoomOutcome outcome = view::FitZoom({m_image->Width(), m_image->Height()}, scale);
    m_displayWidth = outcome.size.width;
    m_displayHeight = outcome.size.height;
    m_absoluteScale = outcome.scale;
    m_relativeScale = 1.0;
    m_useAbsoluteScale = true;
}

void CKestrinCtrl::Zoom()
{
    if (!m_image)
        return;
    if (HasPixelSize(*m_image)) {
        const view::ZoomOutcome outcome =
            view::RelativeZoom({m_displayWidth, m_displayHeight}, m_image->Width(), m_xZoomValue);
        m_displayWidth = outcome.size.width;
        m_displayHeight = outcome.size.height;
        m_relativeScale = outcome.scale;
        m_absoluteScale = 1.0;
        m_useAbsoluteScale = false;
    }
    EndZoom();
}

void CKestrinCtrl::ZoomByOriginal()
{
    if (!m_image)
        return;
    if (HasPixelSize(*m_image)) {
        const view::ZoomOutcome outcome = view::OriginalZoom({m_image->Width(), m_image->Height()}, m_xZoomValue);
        m_displayWidth = outcome.size.width;
        m_displayHeight = outcome.size.height;
        m_absoluteScale = outcome.scale;
        m_relativeScale = 1.0;
        m_useAbsoluteScale = true;
    }
    EndZoom();
}

void CKestrinCtrl::ZoomToFit()
{
    if (!m_image)
        return;
    // Fit-to-window mode hides both bars first, so the client is measured without them.
    FitToWindow();
    if (HasPixelSize(*m_image))
        ZoomToScale(view::FitBothScale({m_clientWidth, m_clientHeight}, {m_image->Width(), m_image->Height()}));
    EndZoom();
}

void CKestrinCtrl::ZoomToFitByHeight()
{
    if (!m_image)
        return;
    if (HasPixelSize(*m_image))
        ZoomToScale(view::FitHeightScale({m_clientWidth, m_clientHeight}, {m_image->Width(), m_image->Height()}));
    EndZoom();
}

void CKestrinCtrl::ZoomToFitByWidth()
{
    if (!m_image)
        return;
    if (HasPixelSize(*m_image))
        ZoomToScale(view::FitWidthScale({m_clientWidth, m_clientHeight}, {m_image->Width(), m_image->Height()}));
    EndZoom();
}

void CKestrinCtrl::FitToWindow()
{
    if (!m_image)
        return;
    m_fitToWindow = true;
    m_alignPending = false;
    m_eraseBackground = false;
    UpdateScrollBars();
    InvalidateClient();
}

std::int32_t CKestrinCtrl::GetCurrentImageWidth()
{
    return m_fitToWindow ? m_clientWidth : m_displayWidth;
}

std::int32_t CKestrinCtrl::GetCurrentImageHeight()
{
    return m_fitToWindow ? m_clientHeight : m_displayHeight;
}

}  // namespace kestrin
