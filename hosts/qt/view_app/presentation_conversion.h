// A presentation converted by the `kestrin convert` command in a child
// process, so the window stays responsive and an office that hangs or
// crashes takes nothing of the viewer with it.
//
// The command writes into a private folder beside the output; only a
// conversion that finished and was not cancelled is moved into place, so a
// cancel (at any moment, even as the command finishes) leaves no output and
// an earlier file at the target as it was. Progress comes from the command's
// progress bar (the converting control's Processing events), read from a
// pseudo terminal the command writes its standard error to.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class QSocketNotifier;
class QTemporaryDir;

namespace kestrin::view_app {

// The output formats, as `kestrin convert --format` names them.
struct PresentationFormat {
    const char* name;      // pdf, tif, jpg, ...
    const char* label;     // shown in the dialog
    bool multipage;        // one file, else a folder of slide files
    const char* extension; // of the one file, or of the slide files
};
const PresentationFormat* PresentationFormats(int& count);
const PresentationFormat* FindPresentationFormat(const QString& name);

struct ConversionRequest {
    QString presentation;
    // The file (pdf, tif) or the folder of slide files.
    QString output;
    QString format = QStringLiteral("pdf");
    // kestrin convert --compression (tif only); empty for the default.
    QString compression;
    double dpi = 0;  // 0: the command's default
};

class PresentationConversion : public QObject {
    Q_OBJECT
public:
    explicit PresentationConversion(QObject* parent = nullptr);
    ~PresentationConversion() override;

    // The `kestrin` program: beside this application, else on PATH.
    static QString FindKestrinProgram();
    void setProgram(const QString& program) { m_program = program; }
    QString program() const { return m_program; }

    // Starts the conversion; false (with finished() not emitted) when it
    // cannot start, with the reason in errorText().
    bool start(const ConversionRequest& request);
    // Ends the command (SIGTERM, which it answers by ending its office and
    // cleaning up) and discards what it wrote; finished(false, ...) follows.
    void cancel();
    bool isRunning() const;
    bool wasCancelled() const { return m_cancelled; }
    QString errorText() const { return m_error; }
    // The argument vector of the running (or last) command.
    QStringList arguments() const { return m_arguments; }

signals:
    // The conversion's progress, `current` of `maximum`.
    void processing(double current, double maximum);
    // Once per started conversion: ok with a summary ("3 pages -> out.pdf"),
    // or not with the reason ("Cancelled", the command's error line).
    void finished(bool ok, const QString& message);

private:
    // Why `request` cannot start (empty when it can).
    QString refusal(const ConversionRequest& request, const PresentationFormat* format) const;
    // Starts the command with m_arguments.
    void launch();
    void readTerminal();
    void takeLine(const QString& line);
    void done(int exitCode, QProcess::ExitStatus status);
    bool place(QString& reason);
    void closeTerminal();

    QString m_program;
    ConversionRequest m_request;
    QStringList m_arguments;
    QProcess* m_process = nullptr;
    std::unique_ptr<QTemporaryDir> m_staging;
    QString m_stagedOutput;
    int m_terminal = -1;  // the pseudo terminal's master side
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
    QStringList m_errors;
    bool m_cancelled = false;
    QString m_error;
};

}  // namespace kestrin::view_app
