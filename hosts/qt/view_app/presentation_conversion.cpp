/*
 * Runs a presentation conversion as a child process and reports progress and result through
 * signals. A start checks the request, makes a staging folder and launches the command; from then
 * on the event loop drives it, with terminal output parsed into progress or error lines. The end
 * of the process, or its failure to start, leads to one method that picks the message, moves the
 * staged result to the target on success, removes the staging folder and emits the final signal
 * last. A cancel only sets a flag and asks the process to end, so its outcome arrives by the same
 * path.
 */
#include "hosts/qt/view_app/presentation_conversion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrin::view_app {

namespace {

// The names are the lookup key and must differ, whereas extensions may repeat: tif is one
// multipage file, tif-pages a folder of tif files.
constexpr PresentationFormat kFormats[] = {
    {"pdf", "PDF document", true, "pdf"},
    {"tif", "Multipage TIFF", true, "tif"},
    {"png", "PNG slide images", false, "png"},
    {"jpg", "JPEG slide images", false, "jpg"},
    {"bmp", "BMP slide images", false, "bmp"},
    {"gif", "GIF slide images", false, "gif"},
    {"tif-pages", "TIFF slide images", false, "tif"},
    {"emf", "EMF slide drawings", false, "emf"},
    {"wmf", "WMF slide drawings", false, "wmf"},
};

// A command that ignores SIGTERM this long is killed.
constexpr int kTerminateGraceMs = 15000;

// Opens a pseudo terminal: the master side (non-blocking) and the slave side
// for the child's standard error. Both close on exec in this process.
bool OpenTerminal(int& master, int& slave)
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return false;
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return true;
}

}  // namespace

const PresentationFormat* PresentationFormats(int& count)
{
    count = int(std::size(kFormats));
    return kFormats;
}

// The match is exact and case-sensitive. The pointer leads into the static table, so it stays
// valid and must not be freed.
const PresentationFormat* FindPresentationFormat(const QString& name)
{
    for (const PresentationFormat& format : kFormats) {
        if (name == QLatin1String(format.name))
            return &format;
    }
    return nullptr;
}

PresentationConversion::PresentationConversion(QObject* parent) : QObject(parent), m_program(FindKestrinProgram()) {}

PresentationConversion::~PresentationConversion()
{
    // Disconnecting first keeps done() from running on an object being destroyed; the staging
    // folder is then removed by its owner's destructor.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // The command cleans up on SIGTERM; wait for it so no office outlives us.
        m_process->disconnect(this);
        m_process->terminate();
        if (!m_process->waitForFinished(kTerminateGraceMs))
            m_process->kill();
        m_process->waitForFinished(1000);
    }
    closeTerminal();
}

QString PresentationConversion::FindKestrinProgram()
{
    QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kestrin"));
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("kestrin"));
}

bool PresentationConversion::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool PresentationConversion::start(const ConversionRequest& request)
{
    m_error.clear();
    const PresentationFormat* format = FindPresentationFormat(request.format);
    // The format may still be null here; refusal() turns that into an error, so the code past this
    // check can dereference it.
    m_error = refusal(request, format);
    if (!m_error.isEmpty())
        return false;
    const QFileInfo output(request.output);
    const QString parent = output.absolutePath();
    // The command writes into a private folder on the output's file system,
    // from which the result is renamed into place.
    m_staging = std::make_unique<QTemporaryDir>(QDir(parent).filePath(QStringLiteral(".kestrin-view-XXXXXX")));
    if (!m_staging->isValid()) {
        m_error = tr("Cannot write into '%1': %2").arg(parent, m_staging->errorString());
        m_staging.reset();
        return false;
    }
    m_stagedOutput = QDir(m_staging->path()).filePath(output.fileName());

    m_request = request;
    m_request.output = output.absoluteFilePath();
    m_arguments = {QStringLiteral("convert"), QStringLiteral("--format"), QLatin1String(format->name)};
    // Only the one-file tif passes the option on; for tif-pages a requested compression is dropped
    // without an error.
    if (!request.compression.isEmpty() && QLatin1String(format->name) == QLatin1String("tif"))
        m_arguments << QStringLiteral("--compression") << request.compression;
    if (request.dpi > 0)
        m_arguments << QStringLiteral("--dpi") << QString::number(request.dpi);
    m_arguments << QStringLiteral("--") << QFileInfo(request.presentation).absoluteFilePath() << m_stagedOutput;
    launch();
    emit processing(0, 100);
    return true;
}

QString PresentationConversion::refusal(const ConversionRequest& request, const PresentationFormat* format) const
{
    if (isRunning())
        return tr("A conversion is running already.");
    if (!format)
        return tr("Unknown output format '%1'.").arg(request.format);
    if (m_program.isEmpty() || !QFileInfo(m_program).isExecutable())
        return tr("The kestrin command was not found beside kestrin-view or on PATH.");
    const QFileInfo input(request.presentation);
    if (!input.isFile() || !input.isReadable())
        return tr("Cannot read the presentation '%1'.").arg(request.presentation);
    const QFileInfo output(request.output);
    if (output.fileName().isEmpty())
        return tr("No output name given.");
    if (format->multipage && output.isDir())
        return tr("'%1' is a folder.").arg(request.output);
    // An existing folder is accepted for slides, and one not there yet is made later by place().
    // Its parent must exist in either case, since the staging folder goes there.
    if (!format->multipage && output.exists() && !output.isDir())
        return tr("'%1' is not a folder.").arg(request.output);
    if (!QFileInfo(output.absolutePath()).isDir())
        return tr("The folder '%1' does not exist.").arg(output.absolutePath());
    return {};
}

void PresentationConversion::launch()
{
    m_cancelled = false;
    m_errors.clear();
    m_pending.clear();
    // done() runs inside the process's own signal and leaves the object alone, so the old one is
    // deleted here.
    delete m_process;
    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    m_process->setArguments(m_arguments);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Standard error goes to a pseudo terminal, where the command draws its
    // progress bar; without one it still converts, only without progress.
    int slave = -1;
    closeTerminal();
    if (OpenTerminal(m_terminal, slave)) {
        // This takes two steps: Qt points standard error at the null device, then the modifier,
        // run in the child before exec, puts the terminal in its place. dup2 makes a copy without
        // close-on-exec, so it survives into the command.
        m_process->setStandardErrorFile(QProcess::nullDevice());
        m_process->setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
        m_notifier = new QSocketNotifier(m_terminal, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &PresentationConversion::readTerminal);
    }
    connect(m_process, &QProcess::finished, this, &PresentationConversion::done);
    // QProcess emits no finished signal when the program cannot start, so done() is called by
    // hand. A crash does emit it and is left out here, or done() would run twice.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done(-1, QProcess::CrashExit);
    });
    m_process->start();
    // Our copy of the slave side must go, or the master would not report that the child's side is
    // closed.
    if (slave >= 0)
        ::close(slave);
}

void PresentationConversion::cancel()
{
    if (!isRunning() || m_cancelled)
        return;
    m_cancelled = true;
    m_process->terminate();
    // With the process as context object the timer dies with it, so a later conversion is not
    // killed by an old deadline.
    QTimer::singleShot(kTerminateGraceMs, m_process, [process = m_process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

void PresentationConversion::readTerminal()
{
    char buffer[4096];
    for (;;) {
        // The master is non-blocking, so this loop drains what is there and ends at EAGAIN instead
        // of stalling the window.
        const ssize_t got = ::read(m_terminal, buffer, sizeof buffer);
        if (got > 0) {
            m_pending.append(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // EAGAIN: all read; EIO or 0: the child's side is closed.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            m_notifier->setEnabled(false);
        break;
    }
    // The bar is redrawn after each carriage return; other text ends in a
    // line break.
    qsizetype start = 0;
    // If "[##..] 50%", a carriage return and "[###." are pending, the first part goes to
    // takeLine() and the last waits for the next read. Holding bytes, not text, lets a UTF-8
    // character cut by a read become whole again.
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i] == '\r' || m_pending[i] == '\n') {
            takeLine(QString::fromUtf8(m_pending.mid(start, i - start)));
            start = i + 1;
        }
    }
    m_pending.remove(0, start);
    // A bar drawn without a following carriage return yet is complete too.
    static const QRegularExpression bar(QStringLiteral("^\\[[#.]+\\]\\s+\\d+%"));
    // Text without its percent sign does not match and stays pending, so the 4 of a half-received
    // 45% is not reported.
    if (bar.match(QString::fromUtf8(m_pending)).hasMatch()) {
        takeLine(QString::fromUtf8(m_pending));
        m_pending.clear();
    }
}

void PresentationConversion::takeLine(const QString& text)
{
    QString line = text;
    line.remove(QStringLiteral("\033[K"));
    line = line.trimmed();
    if (line.isEmpty())
        return;
    static const QRegularExpression bar(QStringLiteral("^\\[[#.]+\\]\\s+(\\d+)%"));
    if (const QRegularExpressionMatch match = bar.match(line); match.hasMatch()) {
        // After a cancel the bar is still consumed, so it does not land among the error lines, but
        // no more progress is reported.
        if (!m_cancelled)
            emit processing(match.captured(1).toDouble(), 100);
        return;
    }
    m_errors << line;
}

void PresentationConversion::closeTerminal()
{
    // The notifier goes before its descriptor is closed, since it must not watch a number the
    // system may hand out again.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_terminal >= 0)
        ::close(m_terminal);
    m_terminal = -1;
}

void PresentationConversion::done(int exitCode, QProcess::ExitStatus status)
{
    // Text written just before the exit may not have been announced by the notifier yet, and the
    // error message may depend on it.
    if (m_terminal >= 0)
        readTerminal();
    closeTerminal();
    const QString summary = QString::fromUtf8(m_process->readAllStandardOutput()).trimmed();
    QString message;
    bool ok = false;
    // Tested first, so that a command which finished successfully despite the cancel still puts
    // nothing in place.
    if (m_cancelled) {
        message = tr("Cancelled");
    } else if (status != QProcess::NormalExit || exitCode != 0) {
        if (exitCode == -1 && status == QProcess::CrashExit && m_process->error() == QProcess::FailedToStart)
            message = tr("Cannot run %1: %2").arg(m_program, m_process->errorString());
        else if (!m_errors.isEmpty())
            message = m_errors.join(QLatin1Char('\n')).remove(QStringLiteral("kestrin convert: "));
        else
            message = tr("The conversion failed (exit status %1).").arg(exitCode);
    } else {
        QString reason;
        ok = place(reason);
        // The command reports the staged path, so of a summary such as "3 pages -> staged path"
        // only "3 pages" is kept and the real output is appended.
        message = ok ? summary.section(QStringLiteral(" -> "), 0, 0) + QStringLiteral(" -> ") + m_request.output
                     : tr("Cannot write '%1': %2").arg(m_request.output, reason);
    }
    // What the command left in the private folder (all of it when cancelled
    // or failed) goes with it.
    m_staging.reset();
    if (ok)
        emit processing(100, 100);
    emit finished(ok, message);
}

bool PresentationConversion::place(QString& reason)
{
    const PresentationFormat* format = FindPresentationFormat(m_request.format);
    if (format->multipage) {
        // rename(2) replaces an existing file in one step.
        if (std::rename(QFile::encodeName(m_stagedOutput).constData(),
                        QFile::encodeName(m_request.output).constData()) != 0) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        return true;
    }
    QDir target(m_request.output);
    if (!target.exists() && !QDir().mkpath(m_request.output)) {
        reason = tr("cannot create the folder");
        return false;
    }
    const QDir staged(m_stagedOutput);
    // Files of the same name in the target folder are replaced; its other files are left alone.
    for (const QString& name : staged.entryList(QDir::Files | QDir::Hidden)) {
        if (std::rename(QFile::encodeName(staged.filePath(name)).constData(),
                        QFile::encodeName(target.filePath(name)).constData()) != 0) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    return true;
}

}  // namespace kestrin::view_app
