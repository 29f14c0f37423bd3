// The window's files: opening images and presentations, pages, the other
// images of the folder, recent files, saving, closing and pasting, with the
// question before unsaved edits are lost.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

#include "control/kestrin_ctrl.h"
#include "hosts/qt/view_app/deck_conversion.h"
#include "hosts/qt/view_app/dialogs.h"
#include "hosts/qt/view_app/main_window.h"
#include "hosts/qt/view_app/page_strip.h"
#include "hosts/qt/view_app/property_panel.h"
#include "platform/files/image_extensions.h"
#include "platform/imaging/decoders.h"

namespace kestrin::view_app {

namespace {

// Ten entries also fit the menu's digit keys: 1 to 9, then 0 for the tenth.
constexpr int kRecentFiles = 10;

// One way of saving: how the format is named in code, offered in the dialog, recognised in a file
// name and written by the control. The strings are literals, so rows can be pointed to for the
// program's whole life.
struct SaveFormat {
    const char* name;
    const char* filter;
    const char* extension;  // what the control appends
    const char* alias;      // another extension the typed name may end in
    // Called on the view's control by saveImage(), with the path stripped of its extension.
    bool (CKestrinCtrl::*save)(const std::string&);
};

// The order matters: saveAsDialog() builds its filter list from these rows and uses the chosen
// filter's position as an index back into them. The first row is the default.
const SaveFormat kSaveFormats[] = {
    {"png", "PNG image (*.png)", ".png", nullptr, &CKestrinCtrl::SaveAsPng},
    {"jpg", "JPEG image (*.jpg *.jpeg)", ".jpg", ".jpeg", &CKestrinCtrl::SaveAsJpeg},
    {"tif", "TIFF image (*.tif *.tiff)", ".tif", ".tiff", &CKestrinCtrl::SaveAsTiff},
    {"bmp", "BMP image (*.bmp)", ".bmp", nullptr, &CKestrinCtrl::SaveAsBmp},
    {"gif", "GIF image (*.gif)", ".gif", nullptr, &CKestrinCtrl::SaveAsGif},
    {"pdf", "PDF document (*.pdf)", ".pdf", nullptr, &CKestrinCtrl::SaveAsPdf},
    {"emf", "Enhanced metafile (*.emf)", ".emf", nullptr, &CKestrinCtrl::SaveAsEmf},
    {"wmf", "Metafile (*.wmf)", ".wmf", nullptr, &CKestrinCtrl::SaveAsWmf},
};

// The match is exact and case-sensitive, on the short name and not the extension. An unknown name
// gives null, which saveImage() turns into an error.
const SaveFormat* FindSaveFormat(const QString& name)
{
    for (const SaveFormat& format : kSaveFormats)
        if (name == QLatin1String(format.name))
            return &format;
    return nullptr;
}

// The format whose extension (or alias) `path` ends in.
const SaveFormat* SaveFormatOfPath(const QString& path)
{
    for (const SaveFormat& format : kSaveFormats) {
        if (path.endsWith(QLatin1String(format.extension), Qt::CaseInsensitive)
            || (format.alias && path.endsWith(QLatin1String(format.alias), Qt::CaseInsensitive)))
            return &format;
    }
    return nullptr;
}

// The format Save writes `path` back in: the one its contents and its name
// both say, when the control writes that format under exactly that name.
const SaveFormat* SaveFormatInPlace(const QString& path, const QString& sniffed)
{
    // The extension must match to the letter because saveImage() replaces it with the table's
    // spelling. "photo.JPG" or "photo.jpeg" would come out as "photo.jpg", possibly a second file
    // beside the first, so those go through Save As.
    const SaveFormat* format = SaveFormatOfPath(path);
    if (!format || !path.endsWith(QLatin1String(format->extension), Qt::CaseSensitive))
        return nullptr;
    // Pairs the decoders' format names, as kept in m_format, with the names in kSaveFormats.
    static const std::pair<const char*, const char*> kSniffed[] = {
        {"PNG", "png"}, {"JPEG", "jpg"}, {"TIFF", "tif"}, {"BMP", "bmp"}, {"GIF", "gif"}, {"EMF", "emf"}, {"WMF", "wmf"}};
    // A PNG that is named "photo.jpg" maps to "png" while its name says "jpg", so the answer is
    // null and its contents are not silently turned into a JPEG.
    for (const auto& [name, saveName] : kSniffed)
        if (sniffed == QLatin1String(name))
            return QLatin1String(saveName) == QLatin1String(format->name) ? format : nullptr;
    return nullptr;
}

const char* const kOpenFilter =
    "Images and presentations (*.bmp *.dib *.gif *.png *.jpg *.jpe *.jpeg *.tif *.tiff *.wmf *.emf *.odp *.fodp "
    "*.ppt *.pptx *.pps *.ppsx);;TIFF images (*.tif *.tiff);;Presentations (*.odp *.fodp *.otp *.ppt *.pptx *.pps "
    "*.ppsx *.pot *.potx);;All files (*)";

// File names in the order people count them: "scan2" before "scan10", the
// rest by case-insensitive text.
bool NaturalLess(const QString& a, const QString& b)
{
    // Both names are walked together, each with its own index, since equal numbers may take up
    // different lengths: "a01b" and "a1b".
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            // Equal numbers of any length compare by value; zeros in front count for nothing.
            const QString numberA = a.mid(i, endA - i).remove(QRegularExpression(QStringLiteral("^0+(?=.)")));
            // The lookahead keeps at least one digit: "007" becomes "7" and "000" becomes "0", not
            // an empty text.
            const QString numberB = b.mid(j, endB - j).remove(QRegularExpression(QStringLiteral("^0+(?=.)")));
            // Without leading zeros, the longer run is the larger number, so "9" sorts before
            // "10". Runs of equal length compare as text. Nothing is converted to an integer, so a
            // very long run cannot overflow.
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (numberA != numberB)
                return numberA < numberB;
            i = endA;
            j = endB;
            continue;
        }
        const QChar x = a[i].toCaseFolded();
        const QChar y = b[j].toCaseFolded();
        if (x != y)
            return x < y;
        ++i;
        ++j;
    }
    // At least one name is used up here. The one with less left comes first: "scan" before
    // "scan2".
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    // Names equal so far, such as "scan02" and "scan2" or "A" and "a", are settled by plain
    // comparison, so different names have a fixed order in the sort.
    return a < b;
}

// The format the first bytes of a file say, or nothing for a file no decoder reads.
std::optional<imaging::ImageFormat> SniffFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A shorter file just gives fewer bytes, and the span below is as long as what was read. A
    // file that cannot be opened gives nothing too, which is why loadImageFile() tests for reading
    // first.
    const QByteArray header = file.read(256);
    return imaging::SniffImageFormat(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(header.constData()), std::size_t(header.size())));
}

}  // namespace

// ---- Opening ----

void MainWindow::openOrWarn(const QString& path)
{
    QString error;
    // A failure with no text means the user chose to keep the current image, which needs no
    // warning.
    if (!openFile(path, &error) && !error.isEmpty())
        warn(error);
}

// For an image, true means it is shown. For a presentation it means only that the conversion has
// started; deckDone() finishes the opening. The error pointer may be null.
bool MainWindow::openFile(const QString& path, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QFileInfo info(path);
    if (!info.isFile())
        return fail(tr("'%1' is no file.").arg(path));
    // Asked only once the path is known to be a file, so a wrong path does not bring up the
    // question about unsaved edits.
    if (!maySetImageAside(tr("opening another file")))
        return fail(QString());
    if (IsPresentationFile(path))
        return openDeck(info.absoluteFilePath(), error);
    // The same path given twice marks a plain image; a deck is loaded with two different ones.
    if (!loadImageFile(info.absoluteFilePath(), info.absoluteFilePath(), error))
        return false;
    addRecent(m_file);
    return true;
}

// Loads the image (page 1) of `path`, shown as the file `shownName`.
bool MainWindow::loadImageFile(const QString& path, const QString& shownName, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // Opened only to get the system's reason for a failure. This and the format check come before
    // any change to the window, so a file refused here leaves the current image in place.
    QFile readable(path);
    if (!readable.open(QIODevice::ReadOnly))
        return fail(tr("Cannot read '%1': %2").arg(path, readable.errorString()));
    readable.close();
    const auto format = SniffFile(path);
    if (!format)
        return fail(tr("'%1' is neither an image kestrin-view reads (BMP, GIF, PNG, JPEG, TIFF, EMF, WMF) nor a "
                       "presentation.")
                        .arg(QFileInfo(shownName).fileName()));
    CKestrinCtrl& control = m_view->control();
    clearSelection();
    const std::string name = QFile::encodeName(path).toStdString();
    if (HasImageExtension(name))
        control.SetXFileName(name);
    else
        control.LoadTIF(name);  // any file the decoders read, whatever its name
    m_view->update();
    // The load left no usable image, so the name, pages and format are emptied rather than naming
    // a file that is not shown.
    if (!control.Image() || control.GetWidth() <= 0) {
        m_file.clear();
        m_pagesFile.clear();
        m_format.clear();
        m_strip->setFile({}, 0);
        refresh();
        return fail(tr("'%1' could not be decoded.").arg(QFileInfo(shownName).fileName()));
    }
    // m_file is the file the user knows, m_pagesFile the one the control reads. They differ only
    // for a deck, where deckDone() passes the converted pages and the deck's path.
    m_file = shownName;
    m_pagesFile = path;
    m_isDeck = shownName != path;
    m_panel->showFileAs(m_isDeck ? name : std::string(), shownName);
    const std::string_view formatName = imaging::ImageFormatName(*format);
    m_format = QString::fromUtf8(formatName.data(), qsizetype(formatName.size()));
    // A count below one is taken as a single page, so a loaded image has at least page 1.
    m_pageCount = std::max(1, int(control.GetTiffPageCount(name)));
    m_page = 1;
    m_modified = false;
    // These three must be set before keepView() below, which reads them to decide between fitting
    // and a fixed scale. With m_fitEnlarges off, a small image opens at its own size.
    m_fitted = m_fitOnOpen;
    m_fitEnlarges = false;
    m_scale = 1.0;
    m_strip->setFile(m_pageCount > 1 ? path : QString(), m_pageCount);
    m_strip->setVisible(m_pageCount > 1);
    m_strip->setCurrentPage(1);
    m_pixelLabel->clear();
    keepView();
    refresh();
    return true;
}

bool MainWindow::openDeck(const QString& path, QString* error)
{
    // One deck is converted at a time. A second request is refused, and the message names the deck
    // still in progress.
    if (m_deck->isRunning()) {
        if (error)
            *error = tr("'%1' is still being converted.").arg(QFileInfo(m_deck->deck()).fileName());
        return false;
    }
    m_deckProgress->setValue(0);
    m_deckProgress->show();
    m_deckCancel->show();
    m_deckCancel->setEnabled(true);
    statusBar()->showMessage(tr("Converting %1…").arg(QFileInfo(path).fileName()));
    m_deck->start(path);
    return true;
}

// Second half of openDeck(): the converted pages are loaded under the deck's name. If they cannot
// be loaded, ok turns false and the rest of the method treats the run as failed.
void MainWindow::deckDone(bool ok, const QString& message)
{
    m_deckProgress->hide();
    m_deckCancel->hide();
    statusBar()->clearMessage();
    QString error;
    if (ok && !loadImageFile(m_deck->pagesFile(), m_deck->deck(), &error)) {
        ok = false;
        warn(error);
    } else if (!ok && !m_deck->wasCancelled()) {
        warn(tr("'%1' was not converted: %2").arg(QFileInfo(m_deck->deck()).fileName(), message));
    }
    if (ok) {
        addRecent(m_file);
        // Replaces the format loadImageFile() found, which is that of the pages file, and
        // refreshes again so the window shows the new text.
        m_format = m_pageCount == 1 ? tr("Presentation, 1 slide") : tr("Presentation, %1 slides").arg(m_pageCount);
        refresh();
    } else if (m_deck->wasCancelled()) {
        statusBar()->showMessage(tr("Cancelled."), 5000);
    }
    emit deckOpened(ok, ok ? m_file : message);
}

bool MainWindow::showPage(int page)
{
    // Asking for the current page succeeds without a reload, so its edits stay. With no pages
    // file, or a page outside the range, the answer is false: on page 5 of 5, nextPage() asks for
    // 6 and nothing happens.
    if (m_pagesFile.isEmpty() || page < 1 || page > m_pageCount || page == m_page)
        return !m_pagesFile.isEmpty() && page == m_page;
    // Edits belong to the page shown, and loading another would lose them.
    if (!maySetImageAside(tr("going to another page")))
        return false;
    // The selection's window corners would mark nothing on the new page.
    clearSelection();
    m_view->control().LoadTiffPage(QFile::encodeName(m_pagesFile).toStdString(), page);
    m_page = page;
    m_modified = false;
    m_strip->setCurrentPage(page);
    m_pixelLabel->clear();
    keepView();
    m_view->update();
    refresh();
    return true;
}

void MainWindow::nextPage()
{
    showPage(m_page + 1);
}

void MainWindow::previousPage()
{
    showPage(m_page - 1);
}

QStringList MainWindow::folderImages() const
{
    // Without this an empty path would resolve to the working directory and list its files.
    if (m_file.isEmpty())
        return {};
    const QDir folder = QFileInfo(m_file).absoluteDir();
    QStringList names;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Readable)) {
        if (HasImageExtension(QFile::encodeName(name).toStdString()) || IsPresentationFile(name))
            names << name;
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

void MainWindow::stepImage(int step)
{
    const QStringList names = folderImages();
    // -1 when the open file is not in the list, for example because it was deleted; stepping then
    // starts at the first name. Otherwise the size is added before the remainder to keep it from
    // going negative: with 5 files, one step back from 0 gives (0 - 1 + 5) % 5 = 4.
    const qsizetype at = names.indexOf(QFileInfo(m_file).fileName());
    if (names.isEmpty())
        return;
    // The folder wraps around, as other viewers do.
    const qsizetype next = at < 0 ? 0 : (at + step + names.size()) % names.size();
    // The only image in its folder steps to itself; it is not loaded again.
    if (next == at)
        return;
    openOrWarn(QFileInfo(m_file).absoluteDir().filePath(names[next]));
}

void MainWindow::nextImage()
{
    stepImage(1);
}

void MainWindow::previousImage()
{
    stepImage(-1);
}

void MainWindow::openDialog()
{
    const QString start = m_file.isEmpty() ? QDir::homePath() : QFileInfo(m_file).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Image"), start, tr(kOpenFilter));
    if (!path.isEmpty())
        openOrWarn(path);
}

void MainWindow::addRecent(const QString& path)
{
    // Removing before adding moves a reopened file to the top instead of listing it twice.
    m_recent.removeAll(path);
    m_recent.prepend(path);
    while (m_recent.size() > kRecentFiles)
        m_recent.removeLast();
    rebuildRecentMenu();
    if (m_persistent)
        QSettings().setValue(QStringLiteral("recentFiles"), m_recent);
}

void MainWindow::rebuildRecentMenu()
{
    m_recentMenu->clear();
    for (int i = 0; i < m_recent.size(); ++i) {
        const QString path = m_recent[i];
        // The remainder gives the tenth entry the key 0, after 1 to 9. Only the file name is
        // shown; the full path is in the tooltip.
        QAction* a = m_recentMenu->addAction(QStringLiteral("&%1 %2").arg((i + 1) % 10).arg(QFileInfo(path).fileName()));
        a->setToolTip(path);
        connect(a, &QAction::triggered, this, [this, path] { openOrWarn(path); });
    }
    if (!m_recent.isEmpty()) {
        m_recentMenu->addSeparator();
        m_recentMenu->addAction(tr("&Clear the List"), this, [this] {
            m_recent.clear();
            rebuildRecentMenu();
            if (m_persistent)
                QSettings().setValue(QStringLiteral("recentFiles"), m_recent);
        });
    }
    m_recentMenu->setEnabled(!m_recent.isEmpty());
}

// ---- Unsaved edits ----

bool MainWindow::maySetImageAside(const QString& action)
{
    // Called before the image is replaced or closed. True means the caller may go ahead; false
    // means the image must stay.
    if (!m_modified)
        return true;
    const QString name = m_file.isEmpty() ? tr("The pasted image") : QFileInfo(m_file).fileName();
    const QString text = tr("%1 has changes that were not saved. Save them before %2?").arg(name, action);
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    // When m_askUnsaved is set, it gives the answer in place of the message box.
    if (m_askUnsaved)
        answer = m_askUnsaved(text);
    else
        answer = QMessageBox::question(this, QStringLiteral("kestrin-view"), text,
                                       QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard) {
        m_modified = false;
        return true;
    }
    // Save lets the caller go on only if the image was really saved. A failed write or a cancelled
    // Save As counts as Cancel.
    return answer == QMessageBox::Save && save();
}

// ---- Saving, closing, pasting ----

QString MainWindow::saveImage(const QString& path, const QString& formatName, QString* error)
{
    const SaveFormat* format = FindSaveFormat(formatName);
    if (!format) {
        if (error)
            *error = tr("Unknown format '%1'.").arg(formatName);
        return {};
    }
    // The control appends the extension itself.
    QString base = path;
    // At most one ending is taken off. "scan.tiff" saved as tif becomes "scan" and is written as
    // "scan.tif"; "photo.png" saved as jpg keeps its name and becomes "photo.png.jpg".
    for (const char* ending : {format->extension, format->alias}) {
        if (ending && base.endsWith(QLatin1String(ending), Qt::CaseInsensitive)) {
            base.chop(qsizetype(std::strlen(ending)));
            break;
        }
    }
    const bool ok = (m_view->control().*(format->save))(QFile::encodeName(base).toStdString());
    QString written = base + QLatin1String(format->extension);
    if (!ok) {
        if (error)
            *error = tr("Cannot save '%1'.").arg(written);
        return {};
    }
    // The path as written, which may differ from the one asked for; an empty string stands for
    // failure.
    return written;
}

bool MainWindow::save()
{
    // Only a single image goes back into its own file: the control writes
    // one page, and a deck's pages are no file of the user's.
    const SaveFormat* format = m_isDeck || m_pageCount > 1 ? nullptr : SaveFormatInPlace(m_file, m_format);
    // saveAsDialog() returns nothing, so the flag tells the outcome: saved() clears it, while
    // cancelling or failing leaves it set.
    if (!format) {
        saveAsDialog();
        return !m_modified;
    }
    QString error;
    const QString written = saveImage(m_file, QLatin1String(format->name), &error);
    if (written.isEmpty()) {
        warn(error);
        return false;
    }
    saved(written);
    return true;
}

// Also used after Save As, and m_file is left alone: the window goes on showing the file it
// opened, not the copy just written.
void MainWindow::saved(const QString& written)
{
    m_modified = false;
    statusBar()->showMessage(tr("Saved %1").arg(written), 5000);
    refresh();
}

void MainWindow::saveAsDialog()
{
    QStringList filters;
    for (const SaveFormat& format : kSaveFormats)
        filters << tr(format.filter);
    QSettings settings;
    QString selected = settings.value(QStringLiteral("save/filter"), filters.first()).toString();
    const QFileInfo current(m_file);
    // The suggested name has no extension, so the chosen filter decides the format unless the user
    // types one. Only the last ending is dropped: "a.b.png" suggests "a.b".
    const QString start = m_file.isEmpty() ? QDir::homePath() + tr("/pasted")
                                           : current.absolutePath() + QLatin1Char('/') + current.completeBaseName();
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Image As"), start, filters.join(QStringLiteral(";;")),
                                                      &selected);
    if (path.isEmpty())
        return;
    settings.setValue(QStringLiteral("save/filter"), selected);
    // A typed extension picks its format; else the chosen filter does.
    const SaveFormat* format = SaveFormatOfPath(path);
    if (!format) {
        // A filter that is not in the list gives -1, which is raised to 0, the first format.
        format = &kSaveFormats[std::max<qsizetype>(0, filters.indexOf(selected))];
        // The dialog asked about the name as typed; the file is that name with the extension.
        const QString target = path + QLatin1String(format->extension);
        if (QFileInfo::exists(target)
            && QMessageBox::question(this, QStringLiteral("kestrin-view"), tr("'%1' exists. Replace it?").arg(target))
                   != QMessageBox::Yes)
            return;
    }
    const QString name = QLatin1String(format->name);
    // The options are applied to the view before saveImage() runs, as the control does the
    // writing. Cancelling them cancels the save, with no file written.
    if (SaveOptionsDialog::hasOptions(name)) {
        SaveOptionsDialog options(*m_view, name, this);
        if (options.exec() != QDialog::Accepted)
            return;
        options.apply();
    }
    QString error;
    const QString written = saveImage(path, name, &error);
    if (written.isEmpty())
        warn(error);
    else
        saved(written);
}

bool MainWindow::closeImage()
{
    if (!maySetImageAside(tr("closing it")))
        return false;
    // Reached only after the user has agreed. Everything that describes the file is then reset
    // together; the empty m_pagesFile makes showPage() refuse, and the empty m_file gives
    // folderImages() nothing to list.
    m_view->control().ClearImage();
    m_file.clear();
    m_pagesFile.clear();
    m_format.clear();
    m_isDeck = false;
    m_panel->showFileAs({}, {});
    m_pageCount = 0;
    m_page = 0;
    m_modified = false;
    m_strip->setFile({}, 0);
    m_strip->hide();
    m_pixelLabel->clear();
    m_view->update();
    refresh();
    return true;
}

void MainWindow::paste()
{
    const QImage image = QApplication::clipboard()->image();
    if (image.isNull()) {
        statusBar()->showMessage(tr("The clipboard holds no image."), 5000);
        return;
    }
    // Asked after the clipboard check, so the user is not questioned about edits when there is
    // nothing to paste.
    if (!maySetImageAside(tr("pasting")))
        return;
    // The control loads files: the pasted pixels go through a private PNG.
    m_pasteFolder = std::make_unique<QTemporaryDir>();
    // The folder is held by the window, so the PNG outlasts this call. The next paste replaces the
    // folder, and the old one is removed with its file.
    const QString path = m_pasteFolder->filePath(QStringLiteral("pasted.png"));
    QString error;
    // The steps run in this order and stop at the first failure. Only the load fills in error, so
    // the earlier two get the general text.
    if (!m_pasteFolder->isValid() || !image.save(path, "PNG") || !loadImageFile(path, path, &error)) {
        warn(error.isEmpty() ? tr("The pasted image could not be shown.") : error);
        return;
    }
    // Cleared after the load, which had set both to the temporary PNG. With no file name, Save
    // goes to Save As, and the modified flag makes the window ask before the pasted image is lost.
    m_file.clear();
    m_pagesFile.clear();
    m_modified = true;
    refresh();
}

}  // namespace kestrin::view_app
