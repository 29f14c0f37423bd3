// kestrin-view's main window: one KestrinWidget with the menus, tool bar,
// status bar, page strip and property panel of an image viewer and converter.
//
// The control resets its view on every load (a page, an undo, the end of a
// cancelled preview): drawn at 100% from the top-left corner. The window
// keeps the user's view across those resets: fitted and centred (the
// default), or at the scale the user zoomed to.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "hosts/qt/kestrin_widget.h"
#include "hosts/qt/view_app/presentation_conversion.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTemporaryDir;

namespace kestrin::view_app {

class DeckConversion;
class PageStrip;
class PropertyPanel;
struct ActionRow;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    qt::KestrinWidget& view() { return *m_view; }
    PropertyPanel& propertyPanel() { return *m_panel; }
    PageStrip& pageStrip() { return *m_strip; }
    PresentationConversion& conversion() { return *m_conversion; }
    DeckConversion& deckConversion() { return *m_deck; }
    // The progress dialog of the running conversion (none otherwise).
    QProgressDialog* progressDialog() const { return m_progress; }

    // Whether the properties, recent files and layout are written back when
    // the window closes (not for a screenshot).
    void setPersistent(bool persistent) { m_persistent = persistent; }
    // Where the control's properties are kept between runs (a property bag
    // in text form in the user's configuration folder).
    static QString propertiesPath();
    // Applies the saved properties to the control (the viewer's own defaults
    // where none were saved), and the saved window layout when `layout`.
    void restoreSettings(bool layout);
    void saveSettings();

    // Opens an image file (page 1 of a TIFF), or a presentation, which is
    // converted in the background (deckOpened follows); false with the
    // reason in `error`, the image shown before staying in that case.
    bool openFile(const QString& path, QString* error = nullptr);
    // The file the user opened (the image, or the presentation).
    QString currentFile() const { return m_file; }
    bool isDeck() const { return m_isDeck; }
    // Pages of the open file (1 for a single-page file) and the one shown.
    int pageCount() const { return m_pageCount; }
    int currentPage() const { return m_page; }
    bool showPage(int page);
    // Whether the image has edits that were not saved.
    bool isModified() const { return m_modified; }

    // Saves the working image in `format` (png, jpg, bmp, gif, tif, pdf,
    // emf, wmf) with the current options; `path` may end in the format's
    // extension or not (the control appends it). The written file, or empty.
    QString saveImage(const QString& path, const QString& format, QString* error = nullptr);
    // File > Save: into the open file in its own format where the control
    // writes it (a single-page image), else Save As. False when nothing was saved.
    bool save();
    // File > Close: the image goes (after the unsaved-edits question).
    bool closeImage();

    // Starts a presentation conversion with its progress dialog; false
    // (with a message) when it cannot start.
    bool convertPresentation(const ConversionRequest& request);
    // Whether failures are shown in message boxes (else on the status bar
    // and standard error, for tests and screenshots).
    void setMessageBoxes(bool shown) { m_messageBoxes = shown; }
    // Who answers "Save the changes?" (Save, Discard or Cancel); a message
    // box unless a test sets another.
    void setUnsavedQuestion(std::function<QMessageBox::StandardButton(const QString& text)> ask);

    // Whether a newly opened image is fitted to the window (else 1:1).
    bool fitsOnOpen() const { return m_fitOnOpen; }
    void setFitOnOpen(bool fit);
    // Whether the view is fitted now (it stays so until a zoom).
    bool isFitted() const { return m_fitted; }

    // The status bar's fields, for tests.
    QString statusField(const QString& name) const;
    // The image area (the control's client) in this window's coordinates.
    QRect clientRect() const;

public slots:
    void zoomIn();
    void zoomOut();
    void zoomActualSize();
    void zoomToFit();
    void stretchToWindow();
    void nextPage();
    void previousPage();
    void nextImage();
    void previousImage();
    void undo();
    void cropToSelection();
    void paste();
    void refresh();

signals:
    void conversionFinished(bool ok, const QString& message);
    // A presentation opened with openFile is shown (ok) or was not converted.
    void deckOpened(bool ok, const QString& message);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static const ActionRow* actionRows(int& count);
    void buildActions();
    QAction* makeAction(const ActionRow& row);
    QMenu* menuOf(int menu);
    void buildAlignmentMenu(QMenu* view);
    void buildMouseMenu(QMenu* view);
    void buildToolBar();
    void buildStatusBar();
    void buildDeckProgress();
    void updateActions();
    void updateStatus();

    void openDialog();
    void saveAsDialog();
    void convertDialog();
    void printImage();
    void printBySizeDialog();
    void adjustDialog(int kind);
    void textDialog();
    void imageDialog();
    void showAbout();
    void addRecent(const QString& path);
    void rebuildRecentMenu();
    void openOrWarn(const QString& path);
    bool loadImageFile(const QString& path, const QString& shownName, QString* error);
    bool openDeck(const QString& path, QString* error);
    void deckDone(bool ok, const QString& message);
    void stepImage(int step);
    QStringList folderImages() const;
    // Asks what to do with unsaved edits; true when the image may go.
    bool maySetImageAside(const QString& action);
    void saved(const QString& written);

    // The view after a change: fitted, or at the user's scale, again after
    // the control's reset; the selection and the pointer readout dropped
    // when the picture moved under them.
    void keepView();
    void applyFit();
    void zoomTo(double scale);
    void zoomAround(double factor, QPoint pointer);
    void clearSelection();
    void setAlignment(int align);
    void setMouseMode(int mode);
    void showPointer(int x, int y);
    void warn(const QString& text);
    // After a change of the picture (an edit: the image is modified).
    void changed();
    // After a change of how it is shown.
    void viewChanged();
    void conversionDone(bool ok, const QString& message);

    qt::KestrinWidget* m_view = nullptr;
    PropertyPanel* m_panel = nullptr;
    PageStrip* m_strip = nullptr;
    PresentationConversion* m_conversion = nullptr;
    DeckConversion* m_deck = nullptr;
    QPointer<QProgressDialog> m_progress;
    std::unique_ptr<QTemporaryDir> m_pasteFolder;
    std::function<QMessageBox::StandardButton(const QString&)> m_askUnsaved;

    QString m_file;       // what the user opened
    QString m_pagesFile;  // where the pages are read from (a deck's converted pages)
    QString m_format;
    bool m_isDeck = false;
    int m_pageCount = 0;
    int m_page = 0;
    bool m_modified = false;
    bool m_persistent = true;
    bool m_messageBoxes = true;
    bool m_fitOnOpen = true;
    bool m_fitted = false;
    bool m_fitEnlarges = false;  // a fit fills the window (asked for), else only shrinks (on opening)
    double m_scale = 1.0;  // the user's scale when not fitted
    bool m_fitQueued = false;
    QStringList m_recent;

    struct RowAction {
        const ActionRow* row;
        QAction* action;
    };
    QList<RowAction> m_actions;
    QMenu* m_recentMenu = nullptr;
    QAction* m_undoAction = nullptr;
    QActionGroup* m_alignGroup = nullptr;
    QActionGroup* m_mouseGroup = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_formatLabel = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QLabel* m_pageLabel = nullptr;
    QLabel* m_undoLabel = nullptr;
    QLabel* m_pixelLabel = nullptr;
    QLabel* m_selectionLabel = nullptr;
    QProgressBar* m_deckProgress = nullptr;
    QPushButton* m_deckCancel = nullptr;
};

}  // namespace kestrin::view_app
