// kestrin-view's main window: one KestrinWidget with the menus, tool bar,
// status bar and property panel of an image viewer and converter.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QStringList>

#include "hosts/qt/kestrin_widget.h"
#include "hosts/qt/view_app/presentation_conversion.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;

class QSettings;

namespace kestrin::view_app {

class PropertyPanel;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    qt::KestrinWidget& view() { return *m_view; }
    PropertyPanel& propertyPanel() { return *m_panel; }
    PresentationConversion& conversion() { return *m_conversion; }
    // The progress dialog of the running conversion (none otherwise).
    QProgressDialog* progressDialog() const { return m_progress; }

    // Whether the properties, recent files and layout are written back when
    // the window closes (not for a screenshot).
    void setPersistent(bool persistent) { m_persistent = persistent; }
    // Where the control's properties are kept between runs (a property bag
    // in text form in the user's configuration folder).
    static QString propertiesPath();
    // Applies the saved properties to the control, and the saved window
    // layout when `layout`.
    void restoreSettings(bool layout);
    void saveSettings();

    // Opens an image file (page 1 of a TIFF); false with the reason in
    // `error`, the image shown before staying in that case.
    bool openFile(const QString& path, QString* error = nullptr);
    QString currentFile() const { return m_file; }
    // Pages of the open file (1 for a single-page file) and the one shown.
    int pageCount() const { return m_pageCount; }
    int currentPage() const { return m_page; }
    bool showPage(int page);

    // Saves the working image in `format` (png, jpg, bmp, gif, tif, pdf,
    // emf, wmf) with the current options; `path` may end in the format's
    // extension or not (the control appends it). The written file, or empty.
    QString saveImage(const QString& path, const QString& format, QString* error = nullptr);

    // Starts a presentation conversion with its progress dialog; false
    // (with a message) when it cannot start.
    bool convertPresentation(const ConversionRequest& request);
    // Whether failures are shown in message boxes (else on the status bar
    // and standard error, for tests and screenshots).
    void setMessageBoxes(bool shown) { m_messageBoxes = shown; }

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
    void undo();
    void cropToSelection();
    void refresh();

signals:
    void conversionFinished(bool ok, const QString& message);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildActions();
    void buildStatusBar();
    void openDialog();
    void saveAsDialog();
    void convertDialog();
    void printBySizeDialog();
    void adjustDialog(int kind);
    void textDialog();
    void imageDialog();
    void showAbout();
    void showPropertyPage();
    void addRecent(const QString& path);
    void rebuildRecentMenu();
    void zoomBy(double factor);
    void setAlignment(int align);
    void setMouseMode(int mode);
    void showPointer(int x, int y);
    void warn(const QString& text);
    void edited();
    void conversionDone(bool ok, const QString& message);

    qt::KestrinWidget* m_view = nullptr;
    PropertyPanel* m_panel = nullptr;
    PresentationConversion* m_conversion = nullptr;
    QPointer<QProgressDialog> m_progress;
    QString m_file;
    QString m_format;
    int m_pageCount = 0;
    int m_page = 0;
    bool m_persistent = true;
    bool m_messageBoxes = true;
    QStringList m_recent;

    QMenu* m_recentMenu = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_printAction = nullptr;
    QAction* m_printSizeAction = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_copySelectionAction = nullptr;
    QAction* m_cropAction = nullptr;
    QAction* m_previousAction = nullptr;
    QAction* m_nextAction = nullptr;
    QActionGroup* m_alignGroup = nullptr;
    QActionGroup* m_mouseGroup = nullptr;
    QList<QAction*> m_imageActions;
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_formatLabel = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QLabel* m_pageLabel = nullptr;
    QLabel* m_undoLabel = nullptr;
    QLabel* m_pixelLabel = nullptr;
};

}  // namespace kestrin::view_app
