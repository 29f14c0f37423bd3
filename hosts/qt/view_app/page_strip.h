// The strip of page thumbnails beside the image: one entry a page of the
// open file, the page shown marked, a click going to that page. The
// thumbnails are decoded and scaled on a thread of their own and come in
// as they are made, so a long file opens at once.
#pragma once

#include <QDockWidget>
#include <QImage>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class QListWidget;

namespace kestrin::view_app {

class PageStrip : public QDockWidget {
    Q_OBJECT
public:
    explicit PageStrip(QWidget* parent = nullptr);
    ~PageStrip() override;

    // Shows the pages of `path` (empty: none); thumbnails follow.
    void setFile(const QString& path, int pageCount);
    // Marks page `page` (1-based) as the one shown.
    void setCurrentPage(int page);
    int pageCount() const;
    // Pages whose thumbnail has arrived, for tests.
    int thumbnailCount() const { return m_thumbnails; }
    QListWidget* list() const { return m_list; }

    static constexpr int kThumbnailSize = 96;

signals:
    // A page was chosen in the strip (1-based).
    void pageChosen(int page);
    // Every thumbnail of the file has arrived.
    void thumbnailsDone();

private:
    void stopThumbnails();
    void thumbnailMade(unsigned generation, int index, const QImage& image);

    QListWidget* m_list;
    std::thread m_thread;
    std::atomic<bool> m_stop {false};
    unsigned m_generation = 0;
    int m_thumbnails = 0;
    bool m_marking = false;
};

}  // namespace kestrin::view_app
