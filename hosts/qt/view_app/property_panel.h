// The panel of the control's eighteen X properties: one editor each under a
// plain label (the interface's name in the tooltip), read from the control
// by refresh() and written to it as they are edited.
#pragma once

#include <QDockWidget>
#include <QMap>
#include <QString>

#include <functional>

namespace kestrin::qt {
class KestrinWidget;
}

namespace kestrin::view_app {

struct PanelRow;

class PropertyPanel : public QDockWidget {
    Q_OBJECT
public:
    explicit PropertyPanel(qt::KestrinWidget& view, QWidget* parent = nullptr);

    // Shows the control's current values.
    void refresh();
    // While the control shows `controlFile` (a deck's pages, in a file of
    // the viewer's own), the File field names `shown` (the deck) instead.
    // An empty `controlFile` ends that.
    void showFileAs(const std::string& controlFile, const QString& shown);
    // The editor of one property (by its name, "XAlign" ...), for tests.
    QWidget* editor(const QString& name) const { return m_editors.value(name); }
    QStringList names() const { return m_editors.keys(); }

signals:
    // A property was written from the panel.
    void changed(const QString& name);
    // XFileName was edited: the host opens the file.
    void fileNameEdited(const QString& path);

private:
    QWidget* makeEditor(const PanelRow& row, QWidget* parent);
    QWidget* makeFileNameEditor(QWidget* parent);
    QWidget* makeFontEditor(QWidget* parent);

    qt::KestrinWidget& m_view;
    QMap<QString, QWidget*> m_editors;
    QList<std::function<void()>> m_readers;
    bool m_refreshing = false;
    std::string m_aliasedFile;
    QString m_fileAlias;
};

}  // namespace kestrin::view_app
