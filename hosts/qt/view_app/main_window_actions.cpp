// The window's actions, built from one table: the menu each goes into, its
// text, its keys, what it needs to be enabled and what it runs. The keys are
// written out rather than taken from QKeySequence's standard keys, which
// have no binding for some (Save As) without a desktop's key scheme.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <array>

#include "control/kestrin_ctrl.h"
#include "hosts/qt/view_app/dialogs.h"
#include "hosts/qt/view_app/main_window.h"
#include "hosts/qt/view_app/page_strip.h"
#include "hosts/qt/view_app/property_panel.h"

namespace kestrin::view_app {

// The values index kMenuTitles, so both must keep the same order. kNoMenu has a null title and is
// used by no row.
enum Menu { kNoMenu, kFileMenu, kEditMenu, kImageMenu, kViewMenu, kGoMenu, kHelpMenu, kMenuCount };

// What an action needs to be enabled.
enum class Needs { Nothing, Image, Selection, Undo, NextPage, PreviousPage, Pages, File };

// One line of the action table. The fields with defaults come last, so that a row can stop early.
// `run` is a plain function pointer, which means the lambdas in the table cannot capture anything
// and get the window as their argument.
struct ActionRow {
    Menu menu;
    const char* name;  // object name, for the tool bar and tests
    const char* text;
    const char* keys;  // alternatives separated by ", "; empty for none
    Needs needs;
    void (*run)(MainWindow&);
    // Ignored for the first entry of a menu, where a line would separate nothing.
    bool separatorBefore = false;
    int icon = -1;       // a QStyle::StandardPixmap for the tool bar
    // True for rows that call an editing member of the control directly. Rows that run a window
    // method, such as cropToSelection() or undo(), leave it false, and makeAction() then calls
    // just viewChanged() after them.
    bool modifies = false;  // an edit of the image
};

namespace {

// Indexed by Menu. The ampersands belong to the text that menuOf() compares.
constexpr const char* kMenuTitles[kMenuCount] = {nullptr, "&File", "&Edit", "&Image", "&View", "&Go", "&Help"};

// An edit of the working image through one member of the control.
template <void (CKestrinCtrl::*Member)()>
void Edit(MainWindow& window)
{
    (window.view().control().*Member)();
}

}  // namespace

// A member function, so that the lambdas can call private methods such as openDialog(). The order
// of the rows is the order of the entries, and the first row of a menu decides where that menu
// stands in the bar.
const ActionRow* MainWindow::actionRows(int& count)
{
    using W = MainWindow;
    // Static because makeAction() keeps pointers to the rows for as long as the window lives.
    // Reading one row: "rotateRight" goes into Edit, needs an image, starts with a separator, has
    // no icon (-1) and counts as an edit.
    static const ActionRow rows[] = {
        {kFileMenu, "open", "&Open…", "Ctrl+O", Needs::Nothing, [](W& w) { w.openDialog(); }, false, QStyle::SP_DialogOpenButton},
        {kFileMenu, "save", "&Save", "Ctrl+S", Needs::Image, [](W& w) { w.save(); }, true, QStyle::SP_DialogSaveButton},
        {kFileMenu, "saveAs", "Save &As…", "Ctrl+Shift+S", Needs::Image, [](W& w) { w.saveAsDialog(); }},
        {kFileMenu, "close", "&Close", "Ctrl+W", Needs::Image, [](W& w) { w.closeImage(); }},
        {kFileMenu, "convert", "Con&vert Presentation…", "Ctrl+Shift+E", Needs::Nothing, [](W& w) { w.convertDialog(); }, true},
        {kFileMenu, "print", "&Print…", "Ctrl+P", Needs::Image, [](W& w) { w.printImage(); }, true},
        {kFileMenu, "printBySize", "Print by Si&ze…", "Ctrl+Shift+P", Needs::Image, [](W& w) { w.printBySizeDialog(); }},
        {kFileMenu, "quit", "&Quit", "Ctrl+Q", Needs::Nothing, [](W& w) { w.close(); }, true},

        {kEditMenu, "undo", "&Undo", "Ctrl+Z", Needs::Undo, [](W& w) { w.undo(); }},
        {kEditMenu, "copy", "&Copy Image", "Ctrl+C", Needs::Image, Edit<&CKestrinCtrl::CopyToClipboard>, true},
        {kEditMenu, "copySelection", "Copy &Selection", "Ctrl+Shift+C", Needs::Selection, Edit<&CKestrinCtrl::CopySelectionToClipboard>},
        {kEditMenu, "paste", "&Paste Image", "Ctrl+V", Needs::Nothing, [](W& w) { w.paste(); }},
        {kEditMenu, "crop", "C&rop to Selection", "Ctrl+Shift+X", Needs::Selection, [](W& w) { w.cropToSelection(); }, true},
        {kEditMenu, "rotateRight", "Rotate &Right", "Ctrl+R", Needs::Image, Edit<&CKestrinCtrl::Rotate90>, true, -1, true},
        {kEditMenu, "rotateLeft", "Rotate &Left", "Ctrl+L", Needs::Image, Edit<&CKestrinCtrl::Rotate270>, false, -1, true},
        {kEditMenu, "rotate180", "Rotate 180°", "", Needs::Image, Edit<&CKestrinCtrl::Rotate180>, false, -1, true},
        {kEditMenu, "flipHorizontally", "Flip &Horizontally", "", Needs::Image, [](W& w) { w.view().control().Flip(false); }, false, -1, true},
        {kEditMenu, "flipVertically", "Flip &Vertically", "", Needs::Image, [](W& w) { w.view().control().Flip(true); }, false, -1, true},

        {kImageMenu, "invert", "&Invert Colours", "Ctrl+I", Needs::Image, Edit<&CKestrinCtrl::Invert>, false, -1, true},
        {kImageMenu, "greyScale", "&Grey Scale", "Ctrl+G", Needs::Image, Edit<&CKestrinCtrl::ImgToGrayScaled>, false, -1, true},
        {kImageMenu, "blackAndWhite", "&Black and White", "", Needs::Image, Edit<&CKestrinCtrl::ImgToBlackWhite>, false, -1, true},
        {kImageMenu, "gamma", "Gamma…", "", Needs::Image, [](W& w) { w.adjustDialog(int(Adjustment::Gamma)); }, true},
        {kImageMenu, "contrast", "Contrast…", "", Needs::Image, [](W& w) { w.adjustDialog(int(Adjustment::Contrast)); }},
        {kImageMenu, "lightness", "Lightness…", "", Needs::Image, [](W& w) { w.adjustDialog(int(Adjustment::Lightness)); }},
        {kImageMenu, "saturation", "Saturation…", "", Needs::Image, [](W& w) { w.adjustDialog(int(Adjustment::Saturation)); }},
        {kImageMenu, "red", "Red…", "", Needs::Image, [](W& w) { w.adjustDialog(int(Adjustment::Red)); }},
        {kImageMenu, "green", "Green…", "", Needs::Image, [](W& w) { w.adjustDialog(int(Adjustment::Green)); }},
        {kImageMenu, "blue", "Blue…", "", Needs::Image, [](W& w) { w.adjustDialog(int(Adjustment::Blue)); }},
        {kImageMenu, "threshold", "Threshold…", "", Needs::Image, [](W& w) { w.adjustDialog(int(Adjustment::Threshold)); }},
        {kImageMenu, "drawText", "Draw &Text…", "Ctrl+T", Needs::Image, [](W& w) { w.textDialog(); }, true},
        {kImageMenu, "drawImage", "Draw I&mage…", "Ctrl+Shift+I", Needs::Image, [](W& w) { w.imageDialog(); }},

        {kViewMenu, "zoomIn", "Zoom &In", "Ctrl++, Ctrl+=, +", Needs::Image, [](W& w) { w.zoomIn(); }},
        {kViewMenu, "zoomOut", "Zoom &Out", "Ctrl+-, -", Needs::Image, [](W& w) { w.zoomOut(); }},
        {kViewMenu, "actualSize", "&Actual Size", "Ctrl+0, 1", Needs::Image, [](W& w) { w.zoomActualSize(); }},
        {kViewMenu, "fit", "Zoom to &Fit", "F, Ctrl+9", Needs::Image, [](W& w) { w.zoomToFit(); }},
        {kViewMenu, "stretch", "&Stretch to Window", "Shift+F", Needs::Image, [](W& w) { w.stretchToWindow(); }},
        {kViewMenu, "fullScreen", "F&ull Screen", "F11", Needs::Nothing,
         [](W& w) { w.setWindowState(w.windowState() ^ Qt::WindowFullScreen); }, true},

        {kGoMenu, "previousPage", "&Previous Page", "PgUp", Needs::PreviousPage, [](W& w) { w.previousPage(); }, false, QStyle::SP_ArrowBack},
        {kGoMenu, "nextPage", "&Next Page", "PgDown", Needs::NextPage, [](W& w) { w.nextPage(); }, false, QStyle::SP_ArrowForward},
        {kGoMenu, "firstPage", "&First Page", "Ctrl+Home, Home", Needs::Pages, [](W& w) { w.showPage(1); }},
        {kGoMenu, "lastPage", "&Last Page", "Ctrl+End, End", Needs::Pages, [](W& w) { w.showPage(w.pageCount()); }},
        {kGoMenu, "nextImage", "Next &Image in Folder", "Right, Space", Needs::File, [](W& w) { w.nextImage(); }, true},
        {kGoMenu, "previousImage", "Previous Image in F&older", "Left, Backspace", Needs::File, [](W& w) { w.previousImage(); }},

        {kHelpMenu, "about", "&About kestrin-view", "F1", Needs::Nothing, [](W& w) { w.showAbout(); }},
        {kHelpMenu, "aboutQt", "About &Qt", "", Needs::Nothing, [](W&) { QApplication::aboutQt(); }},
    };
    // Taken from the array, so a new row needs no count to be adjusted.
    count = int(std::size(rows));
    return rows;
}

// Finds the menu by its translated title and creates it at the end of the bar on the first
// request. Two menus whose translations were the same would merge into one.
QMenu* MainWindow::menuOf(int menu)
{
    const QString title = tr(kMenuTitles[menu]);
    for (QAction* a : menuBar()->actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return menuBar()->addMenu(title);
}

QAction* MainWindow::makeAction(const ActionRow& row)
{
    // tr() reads the text as UTF-8, which the ellipsis and the degree sign need. The name and the
    // keys are read as Latin-1 and should stay plain ASCII.
    auto* a = new QAction(tr(row.text), this);
    a->setObjectName(QLatin1String(row.name));
    QList<QKeySequence> keys;
    // The separator is a comma with a space: "Ctrl++, Ctrl+=, +" becomes three shortcuts. An empty
    // string yields no part and so no shortcut.
    for (const QString& key : QString::fromLatin1(row.keys).split(QStringLiteral(", "), Qt::SkipEmptyParts))
        keys << QKeySequence(key, QKeySequence::PortableText);
    a->setShortcuts(keys);
    if (row.icon >= 0)
        a->setIcon(style()->standardIcon(QStyle::StandardPixmap(row.icon)));
    // The lambda keeps this address beyond the call, which works because the table is static.
    const ActionRow* r = &row;
    // The follow-up runs after the action whatever came of it, so a dialog that was cancelled also
    // ends in a refresh.
    connect(a, &QAction::triggered, this, [this, r] {
        r->run(*this);
        if (r->modifies)
            changed();
        else
            viewChanged();
    });
    // Window-wide, so the keys work wherever the focus is (the strip, the panel).
    addAction(a);
    // updateActions() walks this list to enable or disable each action by its row's needs.
    m_actions.append({&row, a});
    return a;
}

// Runs in the constructor once the panel and the strip exist, since their toggle actions are added
// to the View menu here.
void MainWindow::buildActions()
{
    int count = 0;
    const ActionRow* rows = actionRows(count);
    for (int i = 0; i < count; ++i) {
        const ActionRow& row = rows[i];
        QMenu* menu = menuOf(row.menu);
        if (row.separatorBefore && !menu->isEmpty())
            menu->addSeparator();
        menu->addAction(makeAction(row));
        // Placed inside the loop so that the submenu comes directly below Open, ahead of the
        // separator before Save.
        if (row.menu == kFileMenu && QLatin1String(row.name) == QLatin1String("open"))
            m_recentMenu = menu->addMenu(tr("Open &Recent"));
    }
    // Kept because updateActions() rewrites its text with the number of undo steps. It must be set
    // before the first refresh().
    m_undoAction = findChild<QAction*>(QStringLiteral("undo"));
    QMenu* view = menuOf(kViewMenu);
    // The setting for those who want images opened at 1:1.
    QAction* fitOnOpen = view->addAction(tr("Fit Images When &Opened"));
    fitOnOpen->setObjectName(QStringLiteral("fitOnOpen"));
    fitOnOpen->setCheckable(true);
    // Ticked before the signal is connected, so that the starting state does not call
    // setFitOnOpen().
    fitOnOpen->setChecked(m_fitOnOpen);
    connect(fitOnOpen, &QAction::toggled, this, &MainWindow::setFitOnOpen);
    view->addSeparator();
    buildAlignmentMenu(view);
    buildMouseMenu(view);
    view->addSeparator();
    // These toggles come from the docks and are not entered in m_actions, so updateActions()
    // leaves them enabled with or without an image.
    for (QDockWidget* dock : std::array<QDockWidget*, 2> {m_panel, m_strip}) {
        QAction* toggle = dock->toggleViewAction();
        toggle->setShortcut(QKeySequence(dock == m_panel ? QStringLiteral("F4") : QStringLiteral("F9")));
        addAction(toggle);
        view->addAction(toggle);
    }
    // Last, because the tool bar looks up by name the actions created above.
    buildToolBar();
}

void MainWindow::buildAlignmentMenu(QMenu* view)
{
    QMenu* align = view->addMenu(tr("A&lignment"));
    // An action group is exclusive by default, so one alignment at a time is ticked.
    m_alignGroup = new QActionGroup(this);
    // The position in this list is the value given to setAlignment() and compared with the
    // control's XAlign: "Centre" is 4, the same as the default set in the constructor. Reordering
    // the names would change what they select.
    const char* const names[] = {"None", "Top", "Top Left", "Top Right", "Centre", "Bottom", "Bottom Left", "Bottom Right"};
    for (int value = 0; value < 8; ++value) {
        QAction* a = align->addAction(tr(names[value]));
        a->setCheckable(true);
        a->setData(value);
        m_alignGroup->addAction(a);
        // Connected to triggered, which setChecked() does not emit. updateActions() can therefore
        // move the tick without setting the alignment again.
        connect(a, &QAction::triggered, this, [this, value] { setAlignment(value); });
    }
}

void MainWindow::buildMouseMenu(QMenu* view)
{
    QMenu* mouse = view->addMenu(tr("&Mouse"));
    m_mouseGroup = new QActionGroup(this);
    // The index is the mode: 0 moves the image, 1 selects, 2 does neither. updateActions() works
    // out the same numbers from the control's two mode properties, so both places must agree.
    const std::pair<const char*, const char*> modes[] = {{"&Move the Image", "M"}, {"&Select", "S"}, {"&Nothing", ""}};
    for (int mode = 0; mode < 3; ++mode) {
        QAction* a = mouse->addAction(tr(modes[mode].first));
        a->setCheckable(true);
        a->setData(mode);
        // "Nothing" has an empty key and gets no shortcut.
        if (*modes[mode].second)
            a->setShortcut(QKeySequence(QLatin1String(modes[mode].second)));
        m_mouseGroup->addAction(a);
        // Added to the window too, so that M and S work without the menu being open.
        addAction(a);
        connect(a, &QAction::triggered, this, [this, mode] { setMouseMode(mode); });
    }
}

void MainWindow::buildToolBar()
{
    QToolBar* tools = addToolBar(tr("Main"));
    // saveState() and restoreState() recognise a tool bar by its object name; with another name
    // its saved position would be lost.
    tools->setObjectName(QStringLiteral("mainToolBar"));
    // Object names from the action table, with an empty string for a separator. A name that
    // matches no action is skipped silently.
    const char* const names[] = {"open", "save", "", "previousPage", "nextPage", "",
                                 "zoomIn", "zoomOut", "actualSize", "fit", "", "undo"};
    for (const char* name : names) {
        if (!*name)
            tools->addSeparator();
        else if (QAction* a = findChild<QAction*>(QLatin1String(name)))
            tools->addAction(a);
    }
}

void MainWindow::buildStatusBar()
{
    // Creates a field and adds it to the right of those before it, so the calls below give the
    // order on screen. The names are the ones statusField() looks for.
    const auto label = [this](const QString& name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        statusBar()->addPermanentWidget(l);
        return l;
    };
    m_pixelLabel = label(QStringLiteral("pixel"));
    m_selectionLabel = label(QStringLiteral("selection"));
    m_pageLabel = label(QStringLiteral("page"));
    m_sizeLabel = label(QStringLiteral("size"));
    m_formatLabel = label(QStringLiteral("format"));
    m_zoomLabel = label(QStringLiteral("zoom"));
    // The undo action has the same object name. The lookups stay apart because findChild() also
    // matches the type, QLabel or QAction.
    m_undoLabel = label(QStringLiteral("undo"));
    buildDeckProgress();
}

void MainWindow::buildDeckProgress()
{
    m_deckProgress = new QProgressBar(this);
    m_deckProgress->setObjectName(QStringLiteral("deckProgress"));
    // Matches the percentage that the constructor's progress connection rounds to a whole number,
    // for example 41.6 to 42.
    m_deckProgress->setRange(0, 100);
    m_deckProgress->setMaximumWidth(160);
    m_deckCancel = new QPushButton(tr("Cancel"), this);
    m_deckCancel->setObjectName(QStringLiteral("deckCancel"));
    // Permanent, so a message on the status bar does not hide them.
    statusBar()->addPermanentWidget(m_deckProgress);
    statusBar()->addPermanentWidget(m_deckCancel);
    m_deckProgress->hide();
    m_deckCancel->hide();
}

void MainWindow::updateActions()
{
    CKestrinCtrl& control = m_view->control();
    // The same test as in updateStatus(), so the actions and the readouts agree on whether there
    // is an image.
    const bool image = control.Image() && control.GetWidth() > 0;
    // Turns a row's need into yes or no from the present state. On page 1 of 3 NextPage holds and
    // PreviousPage does not; on page 3 it is the other way round, while Pages holds on both.
    const auto enabled = [&](Needs needs) {
        switch (needs) {
        case Needs::Nothing: return true;
        case Needs::Image: return image;
        case Needs::Selection: return image && control.HasSelection();
        case Needs::Undo: return image && control.GetUndo() > 0;
        case Needs::NextPage: return !m_pagesFile.isEmpty() && m_page < m_pageCount;
        case Needs::PreviousPage: return !m_pagesFile.isEmpty() && m_page > 1;
        case Needs::Pages: return m_pageCount > 1;
        case Needs::File: return !m_file.isEmpty();
        }
        return false;
    };
    for (const RowAction& entry : m_actions)
        entry.action->setEnabled(enabled(entry.row->needs));
    const int undo = control.GetUndo();
    // With three steps to take back the entry reads "Undo (3)".
    m_undoAction->setText(undo > 0 ? tr("&Undo (%1)").arg(undo) : tr("&Undo"));
    for (QAction* a : m_alignGroup->actions())
        a->setChecked(a->data().toInt() == control.XAlign());
    // Movement takes precedence: with both properties on the mode is 0, with selection alone 1,
    // with neither 2.
    const int mode = control.XMovementMode() ? 0 : control.XSelectionMode() ? 1 : 2;
    for (QAction* a : m_mouseGroup->actions())
        a->setChecked(a->data().toInt() == mode);
}

}  // namespace kestrin::view_app
