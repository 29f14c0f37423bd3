// The window's dialogs and edits: the presentation conversion, printing,
// the colour, text and image dialogs, undo and crop, and the About box.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>

#include "control/kestrin_ctrl.h"
#include "hosts/qt/view_app/deck_conversion.h"
#include "hosts/qt/view_app/dialogs.h"
#include "hosts/qt/view_app/main_window.h"
#include "platform/automation/dispatch.h"

namespace kestrin::view_app {

// ---- Presentations into files ----

void MainWindow::convertDialog()
{
    // The open file is filled in only when it is a presentation. For a deck shown as pages, m_file
    // holds the deck's own path, so the deck is offered and not the file its pages were loaded
    // from.
    ConvertDialog dialog(this);
    if (!m_file.isEmpty() && IsPresentationFile(m_file))
        dialog.setPresentation(m_file);
    if (dialog.exec() == QDialog::Accepted)
        convertPresentation(dialog.request());
}

// Returns as soon as the conversion has started; the outcome comes later in conversionDone().
// False means it never started, and the user has already been told why.
bool MainWindow::convertPresentation(const ConversionRequest& request)
{
    if (!m_conversion->start(request)) {
        warn(m_conversion->errorText());
        return false;
    }
    auto* progress = new QProgressDialog(tr("Converting %1…").arg(QFileInfo(request.presentation).fileName()),
                                         tr("Cancel"), 0, 100, this);
    progress->setWindowTitle(tr("Convert Presentation"));
    progress->setWindowModality(Qt::WindowModal);
    // At 100 the dialog would otherwise reset and hide itself, though the conversion may still be
    // running. It stays until conversionDone() takes it down.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setValue(0);
    // The dialog is the connection's context, so the connection ends with it and a later run
    // cannot reach a deleted dialog. Step 3 of 12 shows as 25; a maximum of zero is skipped, as
    // there is nothing to divide by.
    connect(m_conversion, &PresentationConversion::processing, progress, [progress](double current, double maximum) {
        if (maximum > 0)
            progress->setValue(int(std::clamp(current * 100 / maximum, 0.0, 100.0)));
    });
    connect(progress, &QProgressDialog::canceled, m_conversion, [this, progress] {
        progress->setLabelText(tr("Cancelling…"));
        progress->setCancelButton(nullptr);
        m_conversion->cancel();
    });
    m_progress = progress;
    progress->show();
    return true;
}

// Takes down the progress dialog, reports the result and may open it. conversionFinished is
// emitted on success and failure alike, after any question or warning has been answered.
void MainWindow::conversionDone(bool ok, const QString& message)
{
    if (m_progress) {
        m_progress->hide();
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    statusBar()->showMessage(message, 10000);
    if (!ok) {
        // A cancelled run gets the status bar message but no warning, since the user asked for it.
        if (!m_conversion->wasCancelled())
            warn(tr("The presentation was not converted:\n%1").arg(message));
        emit conversionFinished(ok, message);
        return;
    }
    const QStringList arguments = m_conversion->arguments();
    const QString format = arguments.value(arguments.indexOf(QStringLiteral("--format")) + 1);
    // All text after the first " -> ": "talk.odp -> /out/talk.pdf" gives "/out/talk.pdf". Without
    // the separator the result is empty.
    const QString output = message.section(QStringLiteral(" -> "), 1);
    const bool pdf = format == QLatin1String("pdf");
    // Offered, not forced: the result may be meant for somewhere else.
    const bool open = !m_messageBoxes
                      || QMessageBox::question(this, QStringLiteral("kestrin-view"),
                                               tr("%1\n\nOpen the result now?").arg(message))
                             == QMessageBox::Yes;
    // A PDF goes to the desktop's own viewer, and only when message boxes are on. With them off,
    // open is true but a PDF matches none of the branches and is left alone.
    if (open && pdf && m_messageBoxes) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(output));
    } else if (open && format == QLatin1String("tif")) {
        openOrWarn(output);
    } else if (open && !pdf) {
        // For the remaining formats the output is a folder of slide files; the first by name is
        // opened, and an empty folder opens nothing.
        const QStringList slides = QDir(output).entryList(QDir::Files, QDir::Name);
        if (!slides.isEmpty())
            openOrWarn(QDir(output).filePath(slides.first()));
    }
    emit conversionFinished(ok, message);
}

// ---- Printing ----

void MainWindow::printImage()
{
    if (!m_view->control().PrintImage())
        statusBar()->showMessage(tr("Nothing was printed."), 5000);
}

void MainWindow::printBySizeDialog()
{
    CKestrinCtrl& control = m_view->control();
    PrintSizeDialog dialog(control.GetWidth(), control.GetHeight(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!control.PrintImageBySize(dialog.widthHundredths(), dialog.heightHundredths()))
        statusBar()->showMessage(tr("Nothing was printed."), 5000);
}

// ---- Edits ----

void MainWindow::undo()
{
    CKestrinCtrl& control = m_view->control();
    control.Undo();
    m_modified = control.GetUndo() > 0;
    // Brings the image back to the fit or scale the user had, should the control have drawn it at
    // another one after the undo.
    keepView();
    viewChanged();
}

void MainWindow::cropToSelection()
{
    CKestrinCtrl& control = m_view->control();
    if (!control.HasSelection())
        return;
    // The selection is read before it is cleared, as clearing first would leave no rectangle to
    // crop to. Afterwards it is dropped because its corners belong to the uncropped image.
    control.Crop(control.GetSelectionLeft(), control.GetSelectionTop(), control.GetSelectionWidth(),
                 control.GetSelectionHeight());
    clearSelection();
    changed();
}

void MainWindow::adjustDialog(int kind)
{
    // The dialog works on the view itself while it is open, so there is no apply() step here as
    // there is for text and images. Cancelling skips changed() and only restores the view.
    AdjustmentDialog dialog(*m_view, Adjustment(kind), this);
    // The preview reloads the image on every step: the view is kept as it goes.
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (accepted)
        changed();
    else
        keepView();
    viewChanged();
}

void MainWindow::textDialog()
{
    TextDialog dialog(*m_view, this);
    if (dialog.exec() == QDialog::Accepted) {
        // The dialog's settings reach the image only here, after it was accepted; cancelling
        // leaves everything as it was.
        dialog.apply();
        changed();
    }
}

void MainWindow::imageDialog()
{
    ImageDialog dialog(*m_view, this);
    if (dialog.exec() == QDialog::Accepted) {
        dialog.apply();
        changed();
    }
}

// ---- About ----

void MainWindow::showAbout()
{
    QMessageBox box(this);
    box.setWindowTitle(tr("About kestrin-view"));
    box.setIconPixmap(windowIcon().pixmap(48, 48));
    box.setTextFormat(Qt::RichText);
    // The box shows rich text, so the version is escaped: a "<" in it would otherwise be read as
    // markup.
    box.setText(tr("<h3>kestrin-view %1</h3>"
                   "<p>An image viewer and converter on the Kestrin control: images, multipage TIFFs and "
                   "presentations as pages.</p>"
                   "<p>Copyright © Zorvane Software. All rights reserved; used and passed on under the terms "
                   "Kestrin is distributed with.</p>")
                    .arg(QApplication::applicationVersion().toHtmlEscaped()));
    // The pointer is kept to tell this button from Close once the box has been answered. The box
    // owns the button, and both live until the end of this method.
    QPushButton* control = box.addButton(tr("About the &Control…"), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Close);
    box.exec();
    if (box.clickedButton() != control)
        return;
    // Through the dispatch interface, as any host of the control calls it.
    IDispatch& dispatch = m_view->dispatch();
    // The id is looked up by name at run time; if the control does not know "AboutBox", nothing
    // more is shown.
    DispId id = 0;
    if (Failed(GetIDOfName(dispatch, "AboutBox", id)))
        return;
    Variant result;
    ExceptionInfo exception;
    unsigned badArgument = 0;
    dispatch.Invoke(id, InvokeKind::Method, {}, &result, &exception, &badArgument);
}

}  // namespace kestrin::view_app
