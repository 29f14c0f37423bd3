// kestrin-view's command line, parsed apart from the application so the
// grammar can be tested on its own.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

namespace kestrin::view_app {

struct ViewOptions {
    QString file;        // the image to open (or the presentation to convert)
    QString screenshot;  // --screenshot OUT.png
    QSize size {800, 600};
    bool help = false;
    bool version = false;
};

// The arguments after the program name (Qt's own options removed); false
// with `error` set when they are malformed.
bool ParseViewOptions(const QStringList& arguments, ViewOptions& options, QString& error);

extern const char* const kViewUsage;

}  // namespace kestrin::view_app
