#include "hosts/qt/view_app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "control/kestrin_ctrl.h"
#include "hosts/qt/qt_host_services.h"
#include "hosts/qt/view_app/dialogs.h"
#include "hosts/qt/view_app/property_panel.h"
#include "module/resources.h"
#include "platform/automation/dispatch.h"
#include "platform/control/property_exchange.h"
#include "platform/files/atomic_file.h"
#include "platform/files/image_extensions.h"
#include "platform/imaging/decoders.h"

namespace kestrin::view_app {

namespace {

constexpr int kRecentFiles = 10;

struct SaveFormat {
    const char* name;
    const char* filter;
    const char* extension;  // what the control appends
    const char* alias;      // another extension the typed name may end in
};

constexpr SaveFormat kSaveFormats[] = {
    {"png", "PNG image (*.png)", ".png", nullptr},
    {"jpg", "JPEG image (*.jpg *.jpeg)", ".jpg", ".jpeg"},
    {"tif", "TIFF image (*.tif *.tiff)", ".tif", ".tiff"},
    {"bmp", "BMP image (*.bmp)", ".bmp", nullptr},
    {"gif", "GIF image (*.gif)", ".gif", nullptr},
    {"pdf", "PDF document (*.pdf)", ".pdf", nullptr},
    {"emf", "Enhanced metafile (*.emf)", ".emf", nullptr},
    {"wmf", "Metafile (*.wmf)", ".wmf", nullptr},
};

const SaveFormat* FindSaveFormat(const QString& name)
{
    for (const SaveFormat& format : kSaveFormats) {
        if (name == QLatin1String(format.name))
            return &format;
    }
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

const char* const kOpenFilter =
    "Images (*.bmp *.dib *.gif *.png *.jpg *.jpe *.jpeg *.tif *.tiff *.wmf *.emf);;"
    "TIFF images (*.tif *.tiff);;All files (*)";

bool IsPresentation(const QString& path)
{
    static const QStringList kSuffixes = {QStringLiteral("odp"), QStringLiteral("fodp"), QStringLiteral("otp"),
                                          QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("pps"),
                                          QStringLiteral("ppsx"), QStringLiteral("pot"), QStringLiteral("potx")};
    return kSuffixes.contains(QFileInfo(path).suffix().toLower());
}

QString ColorName(std::int32_t ole)
{
    return QStringLiteral("#%1%2%3")
        .arg(ole & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((ole >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((ole >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("kestrin-view"));
    setAcceptDrops(true);
    m_view = new qt::KestrinWidget(this);
    m_view->setObjectName(QStringLiteral("imageView"));
    m_view->installEventFilter(this);
    setCentralWidget(m_view);
    m_view->setFocus();

    m_panel = new PropertyPanel(*m_view, this);
    addDockWidget(Qt::RightDockWidgetArea, m_panel);
    connect(m_panel, &PropertyPanel::changed, this, &MainWindow::refresh);
    connect(m_panel, &PropertyPanel::fileNameEdited, this, [this](const QString& path) {
        QString error;
        if (!openFile(path, &error))
            warn(error);
    });

    m_conversion = new PresentationConversion(this);
    connect(m_conversion, &PresentationConversion::finished, this, &MainWindow::conversionDone);

    buildActions();
    buildStatusBar();
    connect(m_view, &qt::KestrinWidget::mouseMoved, this, &MainWindow::showPointer);
    connect(m_view, &qt::KestrinWidget::clicked, this, &MainWindow::refresh);
    resize(800, 600);
    refresh();
}

MainWindow::~MainWindow() = default;

QString MainWindow::propertiesPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("control-properties.txt"));
}

void MainWindow::restoreSettings(bool layout)
{
    QFile file(propertiesPath());
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        m_view->control().LoadFromPropertyBag(PropertyBag::FromText(std::string_view(text.constData(), text.size())));
    }
    QSettings settings;
    // The text colour is no persisted property of the control: the viewer keeps it.
    if (settings.contains(QStringLiteral("control/XTextColor")))
        m_view->control().SetXTextColor(OleColor(settings.value(QStringLiteral("control/XTextColor")).toUInt()));
    m_recent = settings.value(QStringLiteral("recentFiles")).toStringList();
    rebuildRecentMenu();
    if (layout) {
        restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray());
        restoreState(settings.value(QStringLiteral("window/state")).toByteArray());
    }
    m_view->update();
    refresh();
}

void MainWindow::saveSettings()
{
    PropertyBag bag;
    m_view->control().SaveToPropertyBag(bag);
    const QString path = propertiesPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    int error = 0;
    if (!WriteFileAtomically(QFile::encodeName(path).toStdString(), bag.ToText(), &error))
        qWarning("kestrin-view: cannot write %s: %s", qPrintable(path), WriteErrorMessage(error).c_str());
    QSettings settings;
    settings.setValue(QStringLiteral("control/XTextColor"), uint(m_view->control().XTextColor()));
    settings.setValue(QStringLiteral("recentFiles"), m_recent);
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("window/state"), saveState());
}

void MainWindow::buildActions()
{
    CKestrinCtrl& control = m_view->control();
    QStyle* style = this->style();
    const auto action = [this](const QString& text, const QKeySequence& keys, auto slot) {
        auto* a = new QAction(text, this);
        if (!keys.isEmpty())
            a->setShortcut(keys);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    const auto edit = [this, action](const QString& text, const QKeySequence& keys, auto change) {
        QAction* a = action(text, keys, [this, change] {
            change(m_view->control());
            edited();
        });
        m_imageActions << a;
        return a;
    };

    // File
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = action(tr("&Open…"), QKeySequence::Open, &MainWindow::openDialog);
    open->setIcon(style->standardIcon(QStyle::SP_DialogOpenButton));
    file->addAction(open);
    m_recentMenu = file->addMenu(tr("Open &Recent"));
    m_saveAction = action(tr("Save &As…"), QKeySequence::SaveAs, &MainWindow::saveAsDialog);
    m_saveAction->setIcon(style->standardIcon(QStyle::SP_DialogSaveButton));
    m_imageActions << m_saveAction;
    file->addAction(m_saveAction);
    file->addAction(action(tr("&Convert Presentation…"), QKeySequence(tr("Ctrl+Shift+E")), &MainWindow::convertDialog));
    file->addSeparator();
    m_printAction = action(tr("&Print…"), QKeySequence::Print, [this] {
        if (!m_view->control().PrintImage())
            statusBar()->showMessage(tr("Nothing was printed."), 5000);
    });
    m_printSizeAction = action(tr("Print by Si&ze…"), QKeySequence(tr("Ctrl+Shift+P")), &MainWindow::printBySizeDialog);
    m_imageActions << m_printAction << m_printSizeAction;
    file->addAction(m_printAction);
    file->addAction(m_printSizeAction);
    file->addSeparator();
    file->addAction(action(tr("&Quit"), QKeySequence::Quit, &QWidget::close));

    // Edit
    QMenu* editMenu = menuBar()->addMenu(tr("&Edit"));
    m_undoAction = action(tr("&Undo"), QKeySequence::Undo, &MainWindow::undo);
    editMenu->addAction(m_undoAction);
    editMenu->addSeparator();
    m_copyAction = edit(tr("&Copy Image"), QKeySequence::Copy, [](CKestrinCtrl& c) { c.CopyToClipboard(); });
    m_copySelectionAction = action(tr("Copy &Selection"), QKeySequence(tr("Ctrl+Shift+C")), [this] {
        m_view->control().CopySelectionToClipboard();
    });
    m_cropAction = action(tr("C&rop to Selection"), QKeySequence(tr("Ctrl+Shift+X")), &MainWindow::cropToSelection);
    editMenu->addAction(m_copyAction);
    editMenu->addAction(m_copySelectionAction);
    editMenu->addAction(m_cropAction);
    editMenu->addSeparator();
    editMenu->addAction(edit(tr("Rotate &Right"), QKeySequence(tr("Ctrl+R")), [](CKestrinCtrl& c) { c.Rotate90(); }));
    editMenu->addAction(edit(tr("Rotate &Left"), QKeySequence(tr("Ctrl+L")), [](CKestrinCtrl& c) { c.Rotate270(); }));
    editMenu->addAction(edit(tr("Rotate 180°"), {}, [](CKestrinCtrl& c) { c.Rotate180(); }));
    editMenu->addAction(edit(tr("Flip &Horizontally"), {}, [](CKestrinCtrl& c) { c.Flip(false); }));
    editMenu->addAction(edit(tr("Flip &Vertically"), {}, [](CKestrinCtrl& c) { c.Flip(true); }));

    // Image: the colour edits and the overlays
    QMenu* image = menuBar()->addMenu(tr("&Image"));
    image->addAction(edit(tr("&Invert Colours"), QKeySequence(tr("Ctrl+I")), [](CKestrinCtrl& c) { c.Invert(); }));
    image->addAction(edit(tr("&Grey Scale"), QKeySequence(tr("Ctrl+G")), [](CKestrinCtrl& c) { c.ImgToGrayScaled(); }));
    image->addAction(edit(tr("&Black and White"), {}, [](CKestrinCtrl& c) { c.ImgToBlackWhite(); }));
    image->addSeparator();
    const std::array<Adjustment, 8> adjustments {Adjustment::Gamma, Adjustment::Contrast, Adjustment::Lightness,
                                                 Adjustment::Saturation, Adjustment::Red, Adjustment::Green,
                                                 Adjustment::Blue, Adjustment::Threshold};
    for (const Adjustment kind : adjustments) {
        QAction* a = action(AdjustmentDialog::title(kind) + tr("…"), {}, [this, kind] { adjustDialog(int(kind)); });
        m_imageActions << a;
        image->addAction(a);
    }
    image->addSeparator();
    QAction* text = action(tr("Draw &Text…"), QKeySequence(tr("Ctrl+T")), &MainWindow::textDialog);
    QAction* overlay = action(tr("Draw I&mage…"), QKeySequence(tr("Ctrl+Shift+I")), &MainWindow::imageDialog);
    m_imageActions << text << overlay;
    image->addAction(text);
    image->addAction(overlay);

    // View
    QMenu* view = menuBar()->addMenu(tr("&View"));
    QAction* zoomIn = action(tr("Zoom &In"), QKeySequence::ZoomIn, &MainWindow::zoomIn);
    QAction* zoomOut = action(tr("Zoom &Out"), QKeySequence::ZoomOut, &MainWindow::zoomOut);
    QAction* actual = action(tr("&Actual Size"), QKeySequence(tr("Ctrl+0")), &MainWindow::zoomActualSize);
    QAction* fit = action(tr("Zoom to &Fit"), QKeySequence(tr("F")), &MainWindow::zoomToFit);
    QAction* stretch = action(tr("&Stretch to Window"), QKeySequence(tr("Shift+F")), &MainWindow::stretchToWindow);
    m_imageActions << zoomIn << zoomOut << actual << fit << stretch;
    for (QAction* a : {zoomIn, zoomOut, actual, fit, stretch})
        view->addAction(a);
    view->addSeparator();
    QMenu* align = view->addMenu(tr("A&lignment"));
    m_alignGroup = new QActionGroup(this);
    const char* const alignNames[] = {"None", "Top", "Top Left", "Top Right", "Centre",
                                      "Bottom", "Bottom Left", "Bottom Right"};
    for (int value = 0; value < 8; ++value) {
        QAction* a = align->addAction(tr(alignNames[value]));
        a->setCheckable(true);
        a->setData(value);
        m_alignGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, value] { setAlignment(value); });
    }
    QMenu* mouse = view->addMenu(tr("&Mouse"));
    m_mouseGroup = new QActionGroup(this);
    const std::pair<const char*, const char*> modes[] = {
        {"&Move the Image", "M"}, {"&Select", "S"}, {"&Nothing", ""}};
    for (int mode = 0; mode < 3; ++mode) {
        QAction* a = mouse->addAction(tr(modes[mode].first));
        a->setCheckable(true);
        a->setData(mode);
        if (*modes[mode].second)
            a->setShortcut(QKeySequence(tr(modes[mode].second)));
        m_mouseGroup->addAction(a);
        addAction(a);
        connect(a, &QAction::triggered, this, [this, mode] { setMouseMode(mode); });
    }
    view->addSeparator();
    QAction* panel = m_panel->toggleViewAction();
    panel->setShortcut(QKeySequence(tr("F4")));
    addAction(panel);
    view->addAction(panel);
    QAction* fullScreen = action(tr("F&ull Screen"), QKeySequence::FullScreen, [this] {
        setWindowState(windowState() ^ Qt::WindowFullScreen);
    });
    view->addAction(fullScreen);

    // Page
    QMenu* page = menuBar()->addMenu(tr("&Page"));
    m_previousAction = action(tr("&Previous Page"), QKeySequence::MoveToPreviousPage, &MainWindow::previousPage);
    m_previousAction->setIcon(style->standardIcon(QStyle::SP_ArrowBack));
    m_nextAction = action(tr("&Next Page"), QKeySequence::MoveToNextPage, &MainWindow::nextPage);
    m_nextAction->setIcon(style->standardIcon(QStyle::SP_ArrowForward));
    QAction* first = action(tr("&First Page"), QKeySequence::MoveToStartOfDocument, [this] { showPage(1); });
    QAction* last = action(tr("&Last Page"), QKeySequence::MoveToEndOfDocument, [this] { showPage(m_pageCount); });
    for (QAction* a : {m_previousAction, m_nextAction, first, last})
        page->addAction(a);

    // Help
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(action(tr("Control &Properties…"), {}, &MainWindow::showPropertyPage));
    help->addAction(action(tr("&About Kestrin"), QKeySequence::HelpContents, &MainWindow::showAbout));
    help->addAction(action(tr("About &Qt"), {}, [] { QApplication::aboutQt(); }));

    QToolBar* tools = addToolBar(tr("Main"));
    tools->setObjectName(QStringLiteral("mainToolBar"));
    tools->addAction(open);
    tools->addAction(m_saveAction);
    tools->addSeparator();
    tools->addAction(m_previousAction);
    tools->addAction(m_nextAction);
    tools->addSeparator();
    tools->addAction(zoomIn);
    tools->addAction(zoomOut);
    tools->addAction(actual);
    tools->addAction(fit);
    tools->addSeparator();
    tools->addAction(m_undoAction);
    (void)control;
}

void MainWindow::buildStatusBar()
{
    const auto label = [this](const QString& name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        statusBar()->addPermanentWidget(l);
        return l;
    };
    m_pixelLabel = label(QStringLiteral("pixel"));
    m_pageLabel = label(QStringLiteral("page"));
    m_sizeLabel = label(QStringLiteral("size"));
    m_formatLabel = label(QStringLiteral("format"));
    m_zoomLabel = label(QStringLiteral("zoom"));
    m_undoLabel = label(QStringLiteral("undo"));
}

QString MainWindow::statusField(const QString& name) const
{
    const auto* label = findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

QRect MainWindow::clientRect() const
{
    return QRect(m_view->mapTo(this, QPoint(0, 0)), m_view->clientSize());
}

void MainWindow::refresh()
{
    CKestrinCtrl& control = m_view->control();
    const bool image = control.Image() && control.GetWidth() > 0;
    for (QAction* a : m_imageActions)
        a->setEnabled(image);
    m_sizeLabel->setText(image ? tr("%1 × %2").arg(control.GetWidth()).arg(control.GetHeight()) : QString());
    QString format = m_format;
    if (image) {
        const std::string_view pixels = imaging::PixelFormatName(control.Image()->Format());
        format += (format.isEmpty() ? QString() : QStringLiteral(", "))
                  + QString::fromUtf8(pixels.data(), qsizetype(pixels.size()));
    }
    m_formatLabel->setText(image ? format : QString());
    m_zoomLabel->setText(image ? tr("%1%").arg(std::lround(100.0 * control.GetCurrentImageWidth() / control.GetWidth()))
                               : QString());
    m_pageLabel->setText(m_file.isEmpty() ? QString() : tr("Page %1 of %2").arg(m_page).arg(m_pageCount));
    m_previousAction->setEnabled(!m_file.isEmpty() && m_page > 1);
    m_nextAction->setEnabled(!m_file.isEmpty() && m_page < m_pageCount);
    const int undo = control.GetUndo();
    m_undoAction->setText(undo > 0 ? tr("&Undo (%1)").arg(undo) : tr("&Undo"));
    m_undoAction->setEnabled(image && undo > 0);
    m_undoLabel->setText(image ? tr("Undo: %1").arg(undo) : QString());
    const bool selection = image && control.HasSelection();
    m_cropAction->setEnabled(selection);
    m_copySelectionAction->setEnabled(selection);
    for (QAction* a : m_alignGroup->actions())
        a->setChecked(a->data().toInt() == control.XAlign());
    const int mode = control.XMovementMode() ? 0 : control.XSelectionMode() ? 1 : 2;
    for (QAction* a : m_mouseGroup->actions())
        a->setChecked(a->data().toInt() == mode);
    m_panel->refresh();
}

void MainWindow::edited()
{
    m_view->update();
    refresh();
}

void MainWindow::warn(const QString& text)
{
    if (m_messageBoxes) {
        QMessageBox::warning(this, QStringLiteral("kestrin-view"), text);
    } else {
        statusBar()->showMessage(text, 10000);
        std::fprintf(stderr, "kestrin-view: %s\n", qPrintable(text));
    }
}

// ---- Files ----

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
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return fail(tr("Cannot read '%1': %2").arg(path, file.errorString()));
    const QByteArray header = file.read(256);
    const QByteArrayView bytes(header);
    const auto format = imaging::SniffImageFormat(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())));
    if (!format)
        return fail(tr("'%1' is not an image file kestrin-view reads (BMP, GIF, PNG, JPEG, TIFF, EMF, WMF).").arg(path));

    CKestrinCtrl& control = m_view->control();
    const std::string name = QFile::encodeName(info.absoluteFilePath()).toStdString();
    if (HasImageExtension(name))
        control.SetXFileName(name);
    else
        control.LoadTIF(name);  // any file the decoders read, whatever its name
    m_view->update();
    if (!control.Image() || control.GetWidth() <= 0) {
        m_file.clear();
        m_format.clear();
        refresh();
        return fail(tr("'%1' could not be decoded.").arg(path));
    }
    m_file = info.absoluteFilePath();
    const std::string_view formatName = imaging::ImageFormatName(*format);
    m_format = QString::fromUtf8(formatName.data(), qsizetype(formatName.size()));
    m_pageCount = std::max(1, int(control.GetTiffPageCount(name)));
    m_page = 1;
    setWindowTitle(tr("%1 — kestrin-view").arg(info.fileName()));
    addRecent(m_file);
    refresh();
    return true;
}

bool MainWindow::showPage(int page)
{
    if (m_file.isEmpty() || page < 1 || page > m_pageCount || page == m_page)
        return !m_file.isEmpty() && page == m_page;
    m_view->control().LoadTiffPage(QFile::encodeName(m_file).toStdString(), page);
    m_page = page;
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

void MainWindow::openDialog()
{
    const QString start = m_file.isEmpty() ? QDir::homePath() : QFileInfo(m_file).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Image"), start, tr(kOpenFilter));
    if (path.isEmpty())
        return;
    QString error;
    if (!openFile(path, &error))
        warn(error);
}

void MainWindow::addRecent(const QString& path)
{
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
        QAction* a = m_recentMenu->addAction(QStringLiteral("&%1 %2").arg((i + 1) % 10).arg(QFileInfo(path).fileName()));
        a->setToolTip(path);
        connect(a, &QAction::triggered, this, [this, path] {
            QString error;
            if (!openFile(path, &error))
                warn(error);
        });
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
    for (const char* ending : {format->extension, format->alias}) {
        if (ending && base.endsWith(QLatin1String(ending), Qt::CaseInsensitive)) {
            base.chop(qsizetype(std::strlen(ending)));
            break;
        }
    }
    CKestrinCtrl& control = m_view->control();
    const std::string target = QFile::encodeName(base).toStdString();
    bool saved = false;
    switch (format - kSaveFormats) {
    case 0: saved = control.SaveAsPng(target); break;
    case 1: saved = control.SaveAsJpeg(target); break;
    case 2: saved = control.SaveAsTiff(target); break;
    case 3: saved = control.SaveAsBmp(target); break;
    case 4: saved = control.SaveAsGif(target); break;
    case 5: saved = control.SaveAsPdf(target); break;
    case 6: saved = control.SaveAsEmf(target); break;
    case 7: saved = control.SaveAsWmf(target); break;
    }
    const QString written = base + QLatin1String(format->extension);
    if (!saved) {
        if (error)
            *error = tr("Cannot save '%1'.").arg(written);
        return {};
    }
    return written;
}

void MainWindow::saveAsDialog()
{
    QStringList filters;
    for (const SaveFormat& format : kSaveFormats)
        filters << tr(format.filter);
    QSettings settings;
    QString selected = settings.value(QStringLiteral("save/filter"), filters.first()).toString();
    const QString start = m_file.isEmpty() ? QDir::homePath() : QFileInfo(m_file).absolutePath() + QLatin1Char('/')
                                                                    + QFileInfo(m_file).completeBaseName();
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Image As"), start, filters.join(QStringLiteral(";;")),
                                                      &selected);
    if (path.isEmpty())
        return;
    settings.setValue(QStringLiteral("save/filter"), selected);
    // A typed extension picks its format; else the chosen filter does.
    const SaveFormat* format = SaveFormatOfPath(path);
    if (!format)
        format = &kSaveFormats[std::max<qsizetype>(0, filters.indexOf(selected))];
    const QString name = QLatin1String(format->name);
    QString base = path;
    if (!SaveFormatOfPath(path)) {
        // The dialog asked about the name as typed; the file is that name
        // with the extension.
        const QString target = path + QLatin1String(format->extension);
        if (QFileInfo::exists(target)
            && QMessageBox::question(this, QStringLiteral("kestrin-view"), tr("'%1' exists. Replace it?").arg(target))
                   != QMessageBox::Yes)
            return;
    }
    if (SaveOptionsDialog::hasOptions(name)) {
        SaveOptionsDialog options(*m_view, name, this);
        if (options.exec() != QDialog::Accepted)
            return;
        options.apply();
        refresh();
    }
    QString error;
    const QString written = saveImage(base, name, &error);
    if (written.isEmpty())
        warn(error);
    else
        statusBar()->showMessage(tr("Saved %1").arg(written), 5000);
}

// ---- Presentations ----

void MainWindow::convertDialog()
{
    ConvertDialog dialog(this);
    if (!m_file.isEmpty() && IsPresentation(m_file))
        dialog.setPresentation(m_file);
    if (dialog.exec() == QDialog::Accepted)
        convertPresentation(dialog.request());
}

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
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setValue(0);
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

void MainWindow::conversionDone(bool ok, const QString& message)
{
    if (m_progress) {
        m_progress->hide();
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    statusBar()->showMessage(message, 10000);
    if (ok) {
        // A TIFF result, or the first slide image, is shown.
        const QStringList arguments = m_conversion->arguments();
        const QString format = arguments.value(arguments.indexOf(QStringLiteral("--format")) + 1);
        const QString output = message.section(QStringLiteral(" -> "), 1);
        if (format == QLatin1String("tif")) {
            openFile(output);
        } else if (format != QLatin1String("pdf")) {
            const QStringList slides = QDir(output).entryList(QDir::Files, QDir::Name);
            if (!slides.isEmpty())
                openFile(QDir(output).filePath(slides.first()));
        }
    } else if (!m_conversion->wasCancelled()) {
        warn(tr("The presentation was not converted:\n%1").arg(message));
    }
    emit conversionFinished(ok, message);
}

// ---- View ----

void MainWindow::zoomBy(double factor)
{
    CKestrinCtrl& control = m_view->control();
    // XZoomValue is the user's setting; the step borrows it for one call.
    const double setting = control.XZoomValue();
    control.SetXZoomValue(factor);
    control.Zoom();
    control.SetXZoomValue(setting);
    edited();
}

void MainWindow::zoomIn()
{
    zoomBy(1.25);
}

void MainWindow::zoomOut()
{
    zoomBy(0.8);
}

void MainWindow::zoomActualSize()
{
    CKestrinCtrl& control = m_view->control();
    const double setting = control.XZoomValue();
    control.SetXZoomValue(1.0);
    control.ZoomByOriginal();
    control.SetXZoomValue(setting);
    edited();
}

void MainWindow::zoomToFit()
{
    m_view->control().ZoomToFit();
    edited();
}

void MainWindow::stretchToWindow()
{
    m_view->control().FitToWindow();
    edited();
}

void MainWindow::setAlignment(int align)
{
    m_view->control().SetXAlign(std::int16_t(align));
    edited();
}

void MainWindow::setMouseMode(int mode)
{
    CKestrinCtrl& control = m_view->control();
    if (mode == 0) {
        control.SetXMovementMode(true);
    } else if (mode == 1) {
        control.SetXSelectionMode(true);
    } else {
        control.SetXMovementMode(false);
        control.SetXSelectionMode(false);
    }
    edited();
}

void MainWindow::showPointer(int x, int y)
{
    CKestrinCtrl& control = m_view->control();
    const std::int32_t color = control.GetPixelColor(x, y);
    const int shown = control.GetCurrentImageWidth();
    const int shownHeight = control.GetCurrentImageHeight();
    if (color < 0 || shown <= 0 || shownHeight <= 0) {
        m_pixelLabel->clear();
        return;
    }
    const int imageX = int(std::floor((x - control.GetImageXpos()) * control.GetWidth() / shown));
    const int imageY = int(std::floor((y - control.GetImageYpos()) * control.GetHeight() / shownHeight));
    // Only the image's own pixels, not the background around it.
    if (imageX < 0 || imageY < 0 || imageX >= control.GetWidth() || imageY >= control.GetHeight()) {
        m_pixelLabel->clear();
        return;
    }
    m_pixelLabel->setText(tr("%1, %2  %3").arg(imageX).arg(imageY).arg(ColorName(color)));
}

// ---- Edits ----

void MainWindow::undo()
{
    m_view->control().Undo();
    edited();
}

void MainWindow::cropToSelection()
{
    CKestrinCtrl& control = m_view->control();
    if (!control.HasSelection())
        return;
    control.Crop(control.GetSelectionLeft(), control.GetSelectionTop(), control.GetSelectionWidth(),
                 control.GetSelectionHeight());
    edited();
}

void MainWindow::adjustDialog(int kind)
{
    AdjustmentDialog dialog(*m_view, Adjustment(kind), this);
    dialog.exec();
    edited();
}

void MainWindow::textDialog()
{
    TextDialog dialog(*m_view, this);
    if (dialog.exec() == QDialog::Accepted)
        dialog.apply();
    edited();
}

void MainWindow::imageDialog()
{
    ImageDialog dialog(*m_view, this);
    if (dialog.exec() == QDialog::Accepted)
        dialog.apply();
    edited();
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

void MainWindow::showAbout()
{
    // Through the dispatch interface, as any host of the control calls it.
    IDispatch& dispatch = m_view->dispatch();
    DispId id = 0;
    if (Failed(GetIDOfName(dispatch, "AboutBox", id)))
        return;
    Variant result;
    ExceptionInfo exception;
    unsigned badArgument = 0;
    dispatch.Invoke(id, InvokeKind::Method, {}, &result, &exception, &badArgument);
}

void MainWindow::showPropertyPage()
{
    m_view->services().ShowModalDialog(resources::kPropertyPageDialog);
    edited();
}

// ---- Window events ----

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_conversion->isRunning())
        m_conversion->cancel();
    if (m_persistent)
        saveSettings();
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    const QString path = urls.first().toLocalFile();
    event->acceptProposedAction();
    // Deferred, so the drag source is not kept waiting by a message box.
    QTimer::singleShot(0, this, [this, path] {
        if (IsPresentation(path)) {
            ConvertDialog dialog(this);
            dialog.setPresentation(path);
            if (dialog.exec() == QDialog::Accepted)
                convertPresentation(dialog.request());
            return;
        }
        QString error;
        if (!openFile(path, &error))
            warn(error);
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A drag of the selection ends with the release: the crop and copy
    // actions follow it.
    if (watched == m_view && event->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, this, &MainWindow::refresh);
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace kestrin::view_app
