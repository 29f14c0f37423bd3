/*
 * Fills a dock with one numbered placeholder for each page at once, then lets a worker thread
 * decode and scale the pages. The worker keeps away from the widgets: it posts each QImage to the
 * GUI thread, which frames it and sets the icon. Calls posted for an earlier file may still be
 * queued after its thread has ended, so they carry a generation number that is checked on arrival.
 */
#include "hosts/qt/view_app/page_strip.h"

#include <QFile>
#include <QListWidget>
#include <QMetaObject>
#include <QPainter>

#include <algorithm>
#include <string>

#include "platform/imaging/decoders.h"

namespace kestrin::view_app {

namespace {

// A page scaled to fit the thumbnail square, as a QImage; null when it cannot be made.
QImage Thumbnail(imaging::Bitmap& pages, int index)
{
    if (pages.SelectActiveFrame(index) != imaging::Status::Ok || pages.Width() <= 0 || pages.Height() <= 0)
        return {};
    // The smaller ratio keeps the aspect: 768 by 384 gives 0.125, so 96 by 48, while 4800 by 10
    // would round down to no height and is held at 1.
    const double scale =
        std::min(double(PageStrip::kThumbnailSize) / pages.Width(), double(PageStrip::kThumbnailSize) / pages.Height());
    const int width = std::max(1, int(pages.Width() * scale));
    const int height = std::max(1, int(pages.Height() * scale));
    auto scaled = pages.ScaledCopy(width, height);
    if (!scaled.ok())
        return {};
    auto argb = scaled.value().CopyRect({0, 0, width, height}, imaging::PixelFormat::Argb32);
    if (!argb.ok())
        return {};
    const imaging::Bitmap& bitmap = argb.value();
    // Bytes B, G, R, A are QImage's ARGB32 words on a little-endian machine.
    QImage image(bitmap.Row(0), width, height, qsizetype(bitmap.Stride()), QImage::Format_ARGB32);
    // The QImage only borrows the bitmap's memory, which is gone on return, so the caller needs a
    // deep copy.
    return image.copy();
}

// A light frame around a thumbnail, so a white page shows its edge on any style.
QIcon FramedIcon(const QImage& image)
{
    QImage framed(image.width() + 2, image.height() + 2, QImage::Format_ARGB32);
    framed.fill(QColor(96, 96, 96));
    QPainter painter(&framed);
    painter.drawImage(1, 1, image);
    painter.end();
    return QIcon(QPixmap::fromImage(framed));
}

}  // namespace

PageStrip::PageStrip(QWidget* parent) : QDockWidget(tr("Pages"), parent), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("pageStrip"));
    m_list->setObjectName(QStringLiteral("pageList"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setFlow(QListView::TopToBottom);
    m_list->setWrapping(false);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setIconSize(QSize(kThumbnailSize + 2, kThumbnailSize + 2));
    m_list->setGridSize(QSize(kThumbnailSize + 24, kThumbnailSize + 28));
    m_list->setUniformItemSizes(true);
    m_list->setMinimumWidth(kThumbnailSize + 40);
    m_list->setMaximumWidth(kThumbnailSize + 80);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    setWidget(m_list);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_marking && row >= 0)
            emit pageChosen(row + 1);
    });
}

PageStrip::~PageStrip()
{
    stopThumbnails();
}

// Blocks until the worker notices the flag, which it reads only between pages, so a page in work
// is finished first. The flag is cleared after the join, or the next worker would quit at once.
void PageStrip::stopThumbnails()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_stop = false;
}

void PageStrip::setFile(const QString& path, int pageCount)
{
    stopThumbnails();
    const unsigned generation = ++m_generation;
    m_thumbnails = 0;
    // Clearing and filling the list can move the current row, which must not be reported as a
    // click.
    m_marking = true;
    m_list->clear();
    QPixmap blank(kThumbnailSize + 2, kThumbnailSize + 2);
    blank.fill(Qt::transparent);
    for (int page = 1; path.size() && page <= pageCount; ++page)
        m_list->addItem(new QListWidgetItem(QIcon(blank), QString::number(page)));
    m_marking = false;
    if (path.isEmpty() || pageCount <= 0)
        return;
    const std::string name = QFile::encodeName(path).toStdString();
    m_thread = std::thread([this, name, pageCount, generation] {
        auto pages = imaging::DecodeFileInPlace(name);
        // Every page reports, with a null image when it cannot be read, so
        // the strip always learns that it is complete.
        for (int index = 0; index < pageCount && !m_stop; ++index) {
            const QImage image = pages.ok() ? Thumbnail(pages.value(), index) : QImage();
            QMetaObject::invokeMethod(
                this, [this, generation, index, image] { thumbnailMade(generation, index, image); },
                Qt::QueuedConnection);
        }
    });
}

void PageStrip::thumbnailMade(unsigned generation, int index, const QImage& image)
{
    // Left over from an earlier setFile(), whose rows and count no longer apply.
    if (generation != m_generation || index >= m_list->count())
        return;
    if (!image.isNull())
        m_list->item(index)->setIcon(FramedIcon(image));
    if (++m_thumbnails == m_list->count())
        emit thumbnailsDone();
}

void PageStrip::setCurrentPage(int page)
{
    // The list signals a row set by code just like a click; the flag keeps it from coming back as
    // pageChosen.
    m_marking = true;
    m_list->setCurrentRow(page - 1);
    m_marking = false;
}

int PageStrip::pageCount() const
{
    return m_list->count();
}

}  // namespace kestrin::view_app
