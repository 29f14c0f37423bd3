// A presentation turned into pages for the viewer: a control of its own, on
// a thread of its own, converts the deck into one multipage TIFF in a private
// folder, so the window stays responsive while the office works. Progress
// comes from that control's Processing events; a cancel is the process's
// stop request, which every loop of the conversion looks at between steps
// (so nothing half-written is left).
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class QTemporaryDir;

namespace kestrin::view_app {

// Whether `path` is named like a presentation the office opens.
bool IsPresentationFile(const QString& path);

class DeckConversion : public QObject {
    Q_OBJECT
public:
    explicit DeckConversion(QObject* parent = nullptr);
    // Stops a running conversion and waits for its thread.
    ~DeckConversion() override;

    // Starts converting `deck`; false when one is running already.
    bool start(const QString& deck);
    // Asks the running conversion to stop; finished(false, ...) follows.
    void cancel();
    bool isRunning() const { return m_running; }
    bool wasCancelled() const { return m_cancelled; }
    QString deck() const { return m_deck; }
    // The pages of the last finished conversion (a multipage TIFF, kept
    // until another one finishes or this object ends); empty before.
    QString pagesFile() const { return m_pages; }

signals:
    // Percent done, 0 to 100.
    void progress(double percent);
    // Once per started conversion, on the thread that started it.
    void finished(bool ok, const QString& message);

private:
    void run(const QString& deck, const QString& target);
    void done(bool ok, const QString& target, const QString& message);
    void join();

    std::thread m_thread;
    std::unique_ptr<QTemporaryDir> m_folder;      // the pages of the last finished conversion
    std::unique_ptr<QTemporaryDir> m_nextFolder;  // those of the running one
    QString m_deck;
    QString m_pages;
    bool m_running = false;
    std::atomic<bool> m_cancelled {false};
};

}  // namespace kestrin::view_app
