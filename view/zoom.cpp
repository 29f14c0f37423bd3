// The zoom operations, fit-to-window mode and the drawn-size queries.
#include "view/image_view.h"
#include "view/view_geometry.h"

namespace kestrin::view {

namespace {

// An image with no pixels has no size to zoom: dividing by its zero width
// would record an infinite or undefined scale.
bool HasPixelSize(const imaging::Bitmap& image)
{
    return image.Width() > 0 && image.Height() > 0;
}

}  // namespace

// The steps that end every zoom operation.
void ImageView::EndZoom()
{
    m_state.alignPending = true;
    m_state.eraseBackground = false;
    m_state.fitToWindow = false;
    UpdateScrollBars();
    InvalidateClient();
}

void ImageView::ZoomToScale(double scale)
{
    const ZoomOutcome outcome = FitZoom({m_image->Width(), m_image->Height()}, scale);
    m_state.displayWidth = outcome.size.width;
    m_state.displayHeight = outcome.size.height;
    m_state.absoluteScale = outcome.scale;
    m_state.relativeScale = 1.0;
    m_state.useAbsoluteScale = true;
}

void ImageView::Zoom()
{
    if (!m_image)
        return;
    if (HasPixelSize(*m_image)) {
        const ZoomOutcome outcome =
            RelativeZoom({m_state.displayWidth, m_state.displayHeight}, m_image->Width(), m_settings.xZoomValue);
        m_state.displayWidth = outcome.size.width;
        m_state.displayHeight = outcome.size.height;
        m_state.relativeScale = outcome.scale;
        m_state.absoluteScale = 1.0;
        m_state.useAbsoluteScale = false;
    }
    EndZoom();
}

void ImageView::ZoomByOriginal()
{
    if (!m_image)
        return;
    if (HasPixelSize(*m_image)) {
        const ZoomOutcome outcome = OriginalZoom({m_image->Width(), m_image->Height()}, m_settings.xZoomValue);
        m_state.displayWidth = outcome.size.width;
        m_state.displayHeight = outcome.size.height;
        m_state.absoluteScale = outcome.scale;
        m_state.relativeScale = 1.0;
        m_state.useAbsoluteScale = true;
    }
    EndZoom();
}

void ImageView::ZoomToFit()
{
    if (!m_image)
        return;
    // Fit-to-window mode hides both bars first, so the client is measured without them.
    FitToWindow();
    if (HasPixelSize(*m_image))
        ZoomToScale(FitBothScale({m_state.clientWidth, m_state.clientHeight}, {m_image->Width(), m_image->Height()}));
    EndZoom();
}

void ImageView::ZoomToFitByHeight()
{
    if (!m_image)
        return;
    if (HasPixelSize(*m_image))
        ZoomToScale(FitHeightScale({m_state.clientWidth, m_state.clientHeight}, {m_image->Width(), m_image->Height()}));
    EndZoom();
}

void ImageView::ZoomToFitByWidth()
{
    if (!m_image)
        return;
    if (HasPixelSize(*m_image))
        ZoomToScale(FitWidthScale({m_state.clientWidth, m_state.clientHeight}, {m_image->Width(), m_image->Height()}));
    EndZoom();
}

void ImageView::FitToWindow()
{
    if (!m_image)
        return;
    m_state.fitToWindow = true;
    m_state.alignPending = false;
    m_state.eraseBackground = false;
    UpdateScrollBars();
    InvalidateClient();
}

}  // namespace kestrin::view
