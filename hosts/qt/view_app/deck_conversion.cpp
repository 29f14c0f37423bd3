/*
 * Converts a presentation on a worker thread and hands the outcome back to the object's own
 * thread. Starting makes a fresh temporary folder and launches the worker, which runs its own
 * control and posts the result; the completion step then joins the thread, keeps or drops the
 * folder and emits the finished signal. The running flag and folders are touched only outside the
 * worker, while the cancel flag is atomic. The stop request is shared by the process, so it is
 * cleared around each conversion.
 */
#include "hosts/qt/view_app/deck_conversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTemporaryDir>

#include "control/event_sink.h"
#include "control/interface.h"
#include "control/kestrin_ctrl.h"
#include "platform/automation/com.h"
#include "platform/files/stop_request.h"
#include "platform/headless/headless_services.h"

namespace kestrin::view_app {

namespace {

// The converting control's Processing events, passed on as percentages.
class ProgressSink final : public KestrinEventSink {
public:
    // The conversion is not owned. It outlives the sink because its destructor waits for the
    // worker.
    explicit ProgressSink(DeckConversion* conversion) : m_conversion(conversion) {}

private:
    void OnEvent(DispId id, std::span<const Variant> arguments) override
    {
        // A maximum of zero or less is dropped, which also keeps the division below valid.
        if (id != event::kProcessing || arguments.size() != 2 || arguments[1].AsDouble() <= 0)
            return;
        // For example, 3 of 12 gives 25. This is emitted on the worker thread, so receivers living
        // in another thread get it queued under Qt's automatic connection.
        emit m_conversion->progress(100.0 * arguments[0].AsDouble() / arguments[1].AsDouble());
    }

    DeckConversion* m_conversion;
};

// Lossless colour pages: the bilevel compressions would make slides black and white.
constexpr std::int32_t kLzw = 0;

}  // namespace

// Looks only at the text after the last dot, ignoring case: Talk.PPTX matches, deck.pptx.zip does
// not. The file itself is not opened.
bool IsPresentationFile(const QString& path)
{
    static const QStringList kSuffixes = {QStringLiteral("odp"), QStringLiteral("fodp"), QStringLiteral("otp"),
                                          QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("pps"),
                                          QStringLiteral("ppsx"), QStringLiteral("pot"), QStringLiteral("potx")};
    return kSuffixes.contains(QFileInfo(path).suffix().toLower());
}

DeckConversion::DeckConversion(QObject* parent) : QObject(parent) {}

DeckConversion::~DeckConversion()
{
    // Asking for the stop first keeps the join from waiting for the whole conversion. A result
    // still queued is discarded with the object, so no finished signal follows.
    if (m_running)
        cancel();
    join();
    ClearStopRequest();
}

bool DeckConversion::start(const QString& deck)
{
    if (m_running)
        return false;
    // Assigning to a std::thread that is still joinable would end the program.
    join();
    // The pages shown so far stay until this conversion has made new ones.
    m_nextFolder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("kestrin-view-deck-XXXXXX")));
    // A folder failure is reported through finished, before start returns, and still counts as
    // started.
    if (!m_nextFolder->isValid()) {
        const QString reason = m_nextFolder->errorString();
        m_nextFolder.reset();
        emit finished(false, tr("Cannot make a folder for the pages: %1").arg(reason));
        return true;
    }
    m_deck = QFileInfo(deck).absoluteFilePath();
    m_cancelled = false;
    m_running = true;
    ClearStopRequest();
    // The control appends ".tif" to the name it is given.
    const QString target = m_nextFolder->filePath(QStringLiteral("pages"));
    // Both paths are captured by value, so the worker does not read the string members.
    m_thread = std::thread([this, target, deckPath = m_deck] { run(deckPath, target); });
    return true;
}

void DeckConversion::cancel()
{
    if (!m_running)
        return;
    // Set even if the worker has just succeeded: done checks this flag first and then drops the
    // new pages.
    m_cancelled = true;
    RequestStop();
}

void DeckConversion::run(const QString& deck, const QString& target)
{
    bool ok = false;
    QString message;
    {
        // A control with no window and no dialogs: the office is all it needs.
        HeadlessServices services(false);
        // Locals go in reverse order, so this reference to the control is released before the
        // services it was created with.
        ComPtr<CKestrinCtrl> control = CKestrinCtrl::Create(services);
        ComPtr<ProgressSink> sink = MakeCom<ProgressSink>(this);
        std::uint32_t cookie = 0;
        control->EventConnections().Advise(sink, cookie);
        control->SetXTiffCompression(kLzw);
        ok = control->ConvertToMultipageTIF(QFile::encodeName(deck).toStdString(),
                                            QFile::encodeName(target).toStdString());
        control->EventConnections().Unadvise(cookie);
        // The last message collected by the headless services serves as the reason for the
        // failure.
        if (!ok && !services.Messages().empty())
            message = QString::fromStdString(services.Messages().back().text);
    }
    // Queued to this object's thread, whose event loop must run for done to be called.
    QMetaObject::invokeMethod(this, [this, ok, target, message] { done(ok, target, message); }, Qt::QueuedConnection);
}

void DeckConversion::done(bool ok, const QString& target, const QString& message)
{
    join();
    // Cleared before finished is emitted, so a slot may start the next conversion at once.
    m_running = false;
    ClearStopRequest();
    const QString pages = target + QStringLiteral(".tif");
    // Success also needs the file to exist. Otherwise the new folder is deleted and the earlier
    // pages stay available.
    if (m_cancelled || !ok || !QFileInfo(pages).isFile()) {
        m_nextFolder.reset();
        if (m_cancelled)
            emit finished(false, tr("Cancelled"));
        else
            emit finished(false, message.isEmpty()
                                     ? tr("The office could not convert '%1'.").arg(QFileInfo(m_deck).fileName())
                                     : message);
        return;
    }
    // Replacing the folder deletes the previous one with its pages, so paths taken from pagesFile
    // earlier stop working here.
    m_folder = std::move(m_nextFolder);
    m_pages = pages;
    emit finished(true, QFileInfo(m_deck).fileName());
}

void DeckConversion::join()
{
    // Joining a thread that was never started or is already joined would throw.
    if (m_thread.joinable())
        m_thread.join();
}

}  // namespace kestrin::view_app
