/*
 * Turns the arguments of kestrin-view into a ViewOptions, or into one error message, and holds the
 * help text that describes them. ParseViewOptions walks the list once from left to right and stops
 * at the first mistake, leaving it to the caller to print, exit or open anything. It touches no
 * state but its two output parameters, so a test can call it with a plain list.
 */
#include "hosts/qt/view_app/view_options.h"

#include <QRegularExpression>

namespace kestrin::view_app {

// The size default named here repeats the initial value of ViewOptions::size, so a change to one
// needs the other.
const char* const kViewUsage =
    "usage: kestrin-view [OPTIONS] [FILE]\n"
    "\n"
    "An image viewer and converter on the Kestrin control: opens BMP, GIF, PNG,\n"
    "JPEG, TIFF (every page), EMF and WMF files, fitted to the window, and\n"
    "presentations as pages (one a slide, converted in the background through\n"
    "LibreOffice); edits and saves images in each of these formats and as PDF,\n"
    "and converts presentations into PDF, multipage TIFF or slide images (with\n"
    "the kestrin command beside it or on PATH).\n"
    "\n"
    "options:\n"
    "  --screenshot OUT.png  open FILE (if given; a presentation once converted),\n"
    "                        render one frame of the window\n"
    "                        into OUT.png, print where the image area lies and\n"
    "                        exit; on the offscreen platform unless\n"
    "                        QT_QPA_PLATFORM or -platform names another\n"
    "  --size WxH            the window's size for --screenshot (default 800x600)\n"
    "  -h, --help            print this help and exit\n"
    "  --version             print the version and exit\n"
    "  --                    the argument after it is a file name\n"
    "\n"
    "The control's properties are kept between runs in\n"
    "$XDG_CONFIG_HOME/Kestrin/kestrin-view/control-properties.txt (the format of\n"
    "kestrin call --load-props), the recent files and the layout in\n"
    "$XDG_CONFIG_HOME/Kestrin/kestrin-view.conf.\n"
    "\n"
    "Exit status: 0 on success; 1 when --screenshot cannot open FILE or write\n"
    "OUT.png; 2 for a malformed command line.\n";

// Fields are written as their arguments are met, so on false `options` may be half filled and only
// `error` counts. An option given twice keeps its last value, while a second file name is an
// error.
bool ParseViewOptions(const QStringList& arguments, ViewOptions& options, QString& error)
{
    bool endOfOptions = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" counts as a file name, not an option. After "--" a leading dash means
        // nothing, so "-- -a.png" opens "-a.png".
        if (endOfOptions || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            if (!options.file.isEmpty()) {
                error = QStringLiteral("give one file at most ('%1' and '%2')").arg(options.file, argument);
                return false;
            }
            options.file = argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            endOfOptions = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            options.help = true;
        } else if (argument == QLatin1String("--version")) {
            options.version = true;
        } else if (argument == QLatin1String("--screenshot") || argument == QLatin1String("--size")) {
            // Checked before the index moves on, so an option at the end of the list cannot read
            // past it.
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                error = argument + QStringLiteral(" needs a value");
                return false;
            }
            const QString& value = arguments[++i];
            if (argument == QLatin1String("--screenshot")) {
                options.screenshot = value;
            } else {
                // Five digits at most keep toInt() from overflowing. Text that does not match
                // becomes 0x0 and fails the range check below with the same message as
                // "99999x600", which matches but is too wide.
                static const QRegularExpression size(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
                const QRegularExpressionMatch match = size.match(value);
                const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
                const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
                if (width < 100 || height < 100 || width > 10000 || height > 10000) {
                    error = QStringLiteral("--size takes WIDTHxHEIGHT from 100x100 to 10000x10000, not '%1'").arg(value);
                    return false;
                }
                options.size = {width, height};
            }
        } else {
            error = QStringLiteral("unknown option '%1'").arg(argument);
            return false;
        }
    }
    return true;
}

}  // namespace kestrin::view_app
