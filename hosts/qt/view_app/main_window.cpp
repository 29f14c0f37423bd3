/*
 * Builds the viewer window around one image control and keeps the actions, status bar, title and
 * property panel in step with it. The constructor creates the parts and connects their signals. An
 * edit of the picture is reported through changed(), a change of how it is shown through
 * viewChanged(); both repaint the view and end in refresh(), which reads the control's state
 * afresh. Settings are kept in two places: the control's properties in a text property bag, the
 * rest in QSettings. An event filter on the view adds Ctrl+wheel zooming and a refit after a
 * resize.
 */
#include "hosts/qt/view_app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>

#include "control/kestrin_ctrl.h"
#include "hosts/qt/view_app/deck_conversion.h"
#include "hosts/qt/view_app/page_strip.h"
#include "hosts/qt/view_app/property_panel.h"
#include "platform/control/property_exchange.h"
#include "platform/files/atomic_file.h"
#include "platform/imaging/bitmap.h"

namespace kestrin::view_app {

namespace {

// The viewer's look where the user saved none of the control's properties:
// a neutral backdrop around the image, a dark page edge, the image centred.
constexpr OleColor kBackdrop = 0x00404040;
constexpr OleColor kPageEdge = 0x00202020;
constexpr std::int16_t kCentre = 4;

const char kFitOnOpenKey[] = "view/fitOnOpen";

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
    CKestrinCtrl& control = m_view->control();
    control.SetBackColor(kBackdrop);
    control.SetXBorderColor(kPageEdge);
    control.SetXAlign(kCentre);

    m_panel = new PropertyPanel(*m_view, this);
    addDockWidget(Qt::RightDockWidgetArea, m_panel);
    m_panel->hide();
    // The zoom also goes to zoomTo(), because the window puts back its own scale whenever the
    // control resets its view. Property edits end in viewChanged(), so they do not mark the image
    // as modified.
    connect(m_panel, &PropertyPanel::changed, this, [this](const QString& name) {
        if (name == QLatin1String("XZoomValue"))
            zoomTo(m_view->control().XZoomValue());
        viewChanged();
    });
    connect(m_panel, &PropertyPanel::fileNameEdited, this, &MainWindow::openOrWarn);

    m_strip = new PageStrip(this);
    addDockWidget(Qt::LeftDockWidgetArea, m_strip);
    m_strip->hide();
    connect(m_strip, &PageStrip::pageChosen, this, [this](int page) { showPage(page); });

    m_conversion = new PresentationConversion(this);
    connect(m_conversion, &PresentationConversion::finished, this, &MainWindow::conversionDone);
    m_deck = new DeckConversion(this);
    connect(m_deck, &DeckConversion::finished, this, &MainWindow::deckDone);

    // Read before buildActions(), which takes the tick of the "Fit Images When Opened" entry from
    // this field.
    m_fitOnOpen = QSettings().value(QLatin1String(kFitOnOpenKey), true).toBool();
    buildActions();
    buildStatusBar();
    // Connected after buildStatusBar(), which creates the progress bar and the Cancel button; both
    // pointers are null until then.
    connect(m_deck, &DeckConversion::progress, m_deckProgress, [this](double percent) {
        m_deckProgress->setValue(int(std::lround(percent)));
    });
    connect(m_deckCancel, &QPushButton::clicked, m_deck, &DeckConversion::cancel);
    connect(m_view, &qt::KestrinWidget::mouseMoved, this, &MainWindow::showPointer);
    connect(m_view, &qt::KestrinWidget::clicked, this, &MainWindow::refresh);
    resize(800, 600);
    // Needs the labels, the undo action and the panel created above.
    refresh();
}

// Defined here because the header only forward-declares QTemporaryDir, and the destructor of the
// unique_ptr to it needs the complete type.
MainWindow::~MainWindow() = default;

QString MainWindow::propertiesPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("control-properties.txt"));
}

void MainWindow::restoreSettings(bool layout)
{
    // Without a readable file the control keeps the values it has, such as the colours set in the
    // constructor.
    QFile file(propertiesPath());
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        // The string_view points into `text`, so the byte array must outlive the parsing.
        m_view->control().LoadFromPropertyBag(PropertyBag::FromText(std::string_view(text.constData(), text.size())));
    }
    QSettings settings;
    // The text colour is no persisted property of the control: the viewer keeps it.
    if (settings.contains(QStringLiteral("control/XTextColor")))
        m_view->control().SetXTextColor(OleColor(settings.value(QStringLiteral("control/XTextColor")).toUInt()));
    m_recent = settings.value(QStringLiteral("recentFiles")).toStringList();
    setFitOnOpen(settings.value(QLatin1String(kFitOnOpenKey), true).toBool());
    rebuildRecentMenu();
    if (layout) {
        // With nothing saved these two calls get empty arrays, which Qt rejects, leaving the
        // default layout in place.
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
    // The configuration folder need not exist on a first run, and the file cannot be written
    // without it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    int error = 0;
    // A failure here costs the control's properties alone: the warning is logged and the QSettings
    // values below are still stored.
    if (!WriteFileAtomically(QFile::encodeName(path).toStdString(), bag.ToText(), &error))
        qWarning("kestrin-view: cannot write %s: %s", qPrintable(path), WriteErrorMessage(error).c_str());
    QSettings settings;
    settings.setValue(QStringLiteral("control/XTextColor"), uint(m_view->control().XTextColor()));
    settings.setValue(QStringLiteral("recentFiles"), m_recent);
    settings.setValue(QLatin1String(kFitOnOpenKey), m_fitOnOpen);
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("window/state"), saveState());
}

// The action's toggled signal is connected to this method, and setChecked() emits it in turn. The
// loop ends because setting a tick that is already there emits nothing: a call with true on an
// unticked entry runs this method once more, then stops.
void MainWindow::setFitOnOpen(bool fit)
{
    m_fitOnOpen = fit;
    if (auto* action = findChild<QAction*>(QStringLiteral("fitOnOpen")))
        action->setChecked(fit);
}

void MainWindow::setUnsavedQuestion(std::function<QMessageBox::StandardButton(const QString&)> ask)
{
    m_askUnsaved = std::move(ask);
}

// Looks the label up by the object name given in buildStatusBar(), for example "zoom" or "page".
// An unknown name gives an empty string, just as an empty field does.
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
    updateActions();
    updateStatus();
    m_panel->refresh();
}

void MainWindow::updateStatus()
{
    CKestrinCtrl& control = m_view->control();
    // The width test also guards the zoom percentage below, which divides by the width.
    const bool image = control.Image() && control.GetWidth() > 0;
    m_sizeLabel->setText(image ? tr("%1 × %2").arg(control.GetWidth()).arg(control.GetHeight()) : QString());
    QString format = m_format;
    // For a deck the pixel format is left out, as it would describe the converted page and not the
    // presentation.
    if (image && !m_isDeck) {
        const std::string_view pixels = imaging::PixelFormatName(control.Image()->Format());
        format += (format.isEmpty() ? QString() : QStringLiteral(", "))
                  + QString::fromUtf8(pixels.data(), qsizetype(pixels.size()));
    }
    m_formatLabel->setText(image ? format : QString());
    // The drawn width relative to the image's own: 1600 pixels drawn 400 wide read as 25%.
    m_zoomLabel->setText(image ? tr("%1%").arg(std::lround(100.0 * control.GetCurrentImageWidth() / control.GetWidth()))
                               : QString());
    const QString unit = m_isDeck ? tr("Slide") : tr("Page");
    // A single image has no pages to speak of; a one-slide deck still says "Slide 1 of 1".
    const bool paged = !m_pagesFile.isEmpty() && (m_pageCount > 1 || m_isDeck);
    m_pageLabel->setText(paged ? tr("%1 %2 of %3").arg(unit).arg(m_page).arg(m_pageCount) : QString());
    const int undo = control.GetUndo();
    m_undoLabel->setText(image && undo > 0 ? tr("Undo: %1").arg(undo) : QString());
    const bool selection = image && control.HasSelection();
    m_selectionLabel->setText(selection ? tr("Selection %1 × %2 at %3, %4")
                                              .arg(control.GetSelectionWidth())
                                              .arg(control.GetSelectionHeight())
                                              .arg(control.GetSelectionLeft())
                                              .arg(control.GetSelectionTop())
                                        : QString());
    // The second slide of nine in an edited talk.pptx gives "talk.pptx (slide 2 of 9) *" before
    // the program's name. An image without a file counts as pasted.
    QString title = m_file.isEmpty() ? tr("Pasted image") : QFileInfo(m_file).fileName();
    if (m_isDeck)
        title = tr("%1 (slide %2 of %3)").arg(title).arg(m_page).arg(m_pageCount);
    setWindowTitle(image ? tr("%1%2 — kestrin-view").arg(title, m_modified ? QStringLiteral(" *") : QString())
                         : QStringLiteral("kestrin-view"));
}

// The flag is set before refresh(), which puts the title's asterisk there from it. keepView()
// comes before the repaint, so that the user's scale or fit is back when the view is drawn.
void MainWindow::changed()
{
    m_modified = true;
    keepView();
    m_view->update();
    refresh();
}

void MainWindow::viewChanged()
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

// ---- Window events ----

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Asked before anything is stopped or stored, so a refusal leaves running conversions and the
    // saved settings as they were.
    if (!maySetImageAside(tr("quitting"))) {
        event->ignore();
        return;
    }
    if (m_conversion->isRunning())
        m_conversion->cancel();
    if (m_deck->isRunning())
        m_deck->cancel();
    if (m_persistent)
        saveSettings();
    event->accept();
}

// Qt delivers the drop only if the drag was accepted here. The first URL alone decides; further
// files in the same drag are ignored.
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
    // Copied out now, since the event no longer exists when the timer fires.
    const QString path = urls.first().toLocalFile();
    event->acceptProposedAction();
    // Deferred, so the drag source is not kept waiting by a message box.
    QTimer::singleShot(0, this, [this, path] { openOrWarn(path); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    // The filter sees the release before the view does, so the refresh waits until the view has
    // handled it.
    case QEvent::MouseButtonRelease:
        // A drag of the selection ends with the release: the crop and copy
        // actions and the selection's readout follow it.
        QTimer::singleShot(0, this, &MainWindow::refresh);
        break;
    case QEvent::Leave: m_pixelLabel->clear(); break;
    case QEvent::Resize:
        // Once the resize is through (the bars laid out again).
        if (m_fitted && !m_fitQueued) {
            // Several resizes in a row share one refit. The flag is cleared before applyFit(), so
            // a later resize can queue another, and m_fitted is tested again because a zoom may
            // have come in between.
            m_fitQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_fitQueued = false;
                if (m_fitted)
                    applyFit();
                viewChanged();
            });
        }
        break;
    case QEvent::Wheel: {
        // The direction of the wheel counts, not the distance. The factors are reciprocal, so one
        // step in and one out lead back: 100% to 125%, then 125% × 0.8 = 100%.
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier) || wheel->angleDelta().y() == 0)
            break;
        // Ctrl+wheel zooms around the pointer, as in other viewers, instead
        // of the control's sideways scroll (the bar and a drag still do that).
        zoomAround(wheel->angleDelta().y() > 0 ? 1.25 : 0.8, wheel->position().toPoint());
        // Keeps the event from the control, which would otherwise scroll as well.
        return true;
    }
    default: break;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace kestrin::view_app
