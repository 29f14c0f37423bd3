/*
 * Builds a form of editors from a table of control properties and keeps the two in step. Each row
 * yields one editor plus a reader, a stored function that copies the control's present value into
 * the editor; refresh() runs all readers. In the other direction an editor's signal writes to the
 * control and announces the property by name. Because filling an editor fires the same signals as
 * a user's edit, refresh() raises a flag that those handlers check first. The file name differs:
 * an edit of it is only passed on as a signal, and it may be shown under an alias.
 */
#include "hosts/qt/view_app/property_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>

#include "control/interface.h"
#include "hosts/qt/kestrin_widget.h"
#include "hosts/qt/view_app/dialogs.h"
#include "platform/imaging/graphics.h"

namespace kestrin::view_app {

// Decides which widget makeEditor() builds and which PanelRow fields count: Number uses the range
// and decimals, Choice the enumeration name, while FileName and Font need only the names.
enum class Editor { Check, Number, Color, Choice, FileName, Font };

// One property of the panel. Numbers, switches, colours and choices all go
// through a double (an OLE colour and every enumeration value fit in one).
struct PanelRow {
    // Also the editor's object name, its key in m_editors, the argument of changed() and the name
    // looked up in the interface, so it must be spelled as the interface spells it.
    const char* name;
    const char* label;
    Editor editor;
    // Null for FileName and Font, whose editors reach the control directly. The other kinds need
    // both functions, since they are called without a check.
    double (*get)(CKestrinCtrl&) = nullptr;
    void (*set)(CKestrinCtrl&, double) = nullptr;
    double minimum = 0, maximum = 0;
    int decimals = 0;
    const char* choices = nullptr;  // the interface's enumeration, for Choice
};

namespace {

using C = CKestrinCtrl;
// The order here is the order of the form. The handlers and readers of the editors hold references
// to these rows, so the table must outlive the panel.
const PanelRow kRows[] = {
    {"XShowBorder", "Page edge", Editor::Check, [](C& c) { return double(c.XShowBorder()); },
     [](C& c, double v) { c.SetXShowBorder(v != 0); }},
    {"XBorderWidth", "Edge width", Editor::Number, [](C& c) { return c.XBorderWidth(); },
     [](C& c, double v) { c.SetXBorderWidth(v); }, 0, 1000, 1},
    {"XBorderColor", "Edge colour", Editor::Color, [](C& c) { return double(c.XBorderColor()); },
     [](C& c, double v) { c.SetXBorderColor(OleColor(v)); }},
    {"XBackStyle", "Backdrop", Editor::Choice, [](C& c) { return double(c.XBackStyle()); },
     [](C& c, double v) { c.SetXBackStyle(std::int16_t(v)); }, 0, 0, 0, "BackStyle"},
    {"XAlign", "Alignment", Editor::Choice, [](C& c) { return double(c.XAlign()); },
     [](C& c, double v) { c.SetXAlign(std::int16_t(v)); }, 0, 0, 0, "ImageAlign"},
    {"XZoomValue", "Zoom", Editor::Number, [](C& c) { return c.XZoomValue(); }, [](C& c, double v) { c.SetXZoomValue(v); },
     0.01, 100, 2},
    {"XMovementMode", "Drag moves the image", Editor::Check, [](C& c) { return double(c.XMovementMode()); },
     [](C& c, double v) { c.SetXMovementMode(v != 0); }},
    {"XSelectionMode", "Drag selects", Editor::Check, [](C& c) { return double(c.XSelectionMode()); },
     [](C& c, double v) { c.SetXSelectionMode(v != 0); }},
    {"XScrollBarMode", "Scroll bars", Editor::Check, [](C& c) { return double(c.XScrollBarMode()); },
     [](C& c, double v) { c.SetXScrollBarMode(v != 0); }},
    {"XFileName", "File", Editor::FileName},
    {"XTextFont", "Text font", Editor::Font},
    {"XTextSize", "Text size", Editor::Number, [](C& c) { return double(c.XTextSize()); },
     [](C& c, double v) { c.SetXTextSize(std::int16_t(v)); }, 1, 32767, 0},
    {"XTextBold", "Bold text", Editor::Check, [](C& c) { return double(c.XTextBold()); },
     [](C& c, double v) { c.SetXTextBold(v != 0); }},
    {"XTextItalic", "Italic text", Editor::Check, [](C& c) { return double(c.XTextItalic()); },
     [](C& c, double v) { c.SetXTextItalic(v != 0); }},
    {"XTextColor", "Text colour", Editor::Color, [](C& c) { return double(c.XTextColor()); },
     [](C& c, double v) { c.SetXTextColor(OleColor(v)); }},
    {"XTiffCompression", "TIFF compression", Editor::Choice, [](C& c) { return double(c.XTiffCompression()); },
     [](C& c, double v) { c.SetXTiffCompression(std::int32_t(v)); }, 0, 0, 0, "TiffCompression"},
    {"XJpegQuality", "JPEG quality", Editor::Number, [](C& c) { return double(c.XJpegQuality()); },
     [](C& c, double v) { c.SetXJpegQuality(std::int32_t(v)); }, 0, 100, 0},
    {"XSumbitUndo", "Keep undo steps", Editor::Check, [](C& c) { return double(c.XSumbitUndo()); },
     [](C& c, double v) { c.SetXSumbitUndo(v != 0); }},
};

// What an enumerator means, for the enumerations whose names say it too tersely.
QString ChoiceLabel(std::string_view enumName, std::string_view name)
{
    static const std::pair<const char*, const char*> kLabels[] = {
        {"CompressionLZW", "LZW (lossless, colour)"},
        {"CompressionCCITT3", "CCITT Group 3 fax (black and white)"},
        {"CompressionCCITT4", "CCITT Group 4 fax (black and white)"},
        {"CompressionRle", "CCITT run length (black and white)"},
        {"CompressionNone", "None"},
        {"Solid", "Solid colour"},
        {"TopLeft", "Top left"},
        {"TopRight", "Top right"},
        {"Center", "Centre"},
        {"BottomLeft", "Bottom left"},
        {"BottomRight", "Bottom right"},
    };
    QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    for (const auto& [enumerator, label] : kLabels)
        if (text == QLatin1String(enumerator))
            return QCoreApplication::translate("PropertyPanel", label);
    if (enumName != "BackStyle")
        return text;
    // "DiagonalBrick", "Dot05Percent": words apart, the percentage as one.
    static const QRegularExpression words(QStringLiteral("(?<=[a-z])(?=[A-Z0-9])"));
    // The pattern consists of lookarounds, so a space is inserted and no letter is lost.
    // Dot05Percent becomes "Dot 05Percent", then "Dot 5Percent" and at last "Dot 5%";
    // DiagonalBrick ends as "Diagonal brick".
    QString spaced = text;
    spaced.replace(words, QStringLiteral(" ")).replace(QStringLiteral(" 0"), QStringLiteral(" "));
    spaced.replace(QStringLiteral("Percent"), QStringLiteral("%"));
    return spaced.left(1) + spaced.mid(1).toLower();
}

// A swatch of backdrop style `value`: the hatch in black on white, as the
// control draws it with its default colours.
QIcon HatchSwatch(int value)
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    imaging::Graphics graphics(reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                               std::size_t(image.bytesPerLine()));
    // Style values are one above the hatch numbers, so 1 gives hatch 0. Anything outside 1 to
    // kHatchStyleCount, 0 included, gets plain grey.
    const imaging::Brush brush = value >= 1 && value <= imaging::kHatchStyleCount
                                     ? imaging::Brush::Hatch(value - 1, 0xFF000000u, 0xFFFFFFFFu)
                                     : imaging::Brush::Solid(0xFF808080u);
    graphics.FillRect({0, 0, image.width(), image.height()}, brush);
    QPainter frame(&image);
    frame.setPen(Qt::gray);
    frame.drawRect(0, 0, image.width() - 1, image.height() - 1);
    frame.end();
    return QIcon(QPixmap::fromImage(image));
}

// The enumerator's value is stored as item data, so the index in the box need not equal it. An
// unknown enumeration name leaves the box empty.
void AddChoices(QComboBox* combo, std::string_view enumName)
{
    for (const EnumDesc& desc : KestrinEnums()) {
        if (desc.name != enumName)
            continue;
        for (const EnumValue& value : desc.values) {
            const QString label = ChoiceLabel(enumName, value.name);
            if (enumName == "BackStyle")
                combo->addItem(HatchSwatch(value.value), label, value.value);
            else
                combo->addItem(label, value.value);
        }
    }
}

}  // namespace

PropertyPanel::PropertyPanel(qt::KestrinWidget& view, QWidget* parent)
    : QDockWidget(tr("Properties"), parent), m_view(view)
{
    setObjectName(QStringLiteral("propertyPanel"));
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    for (const PanelRow& row : kRows) {
        QWidget* editor = makeEditor(row, content);
        const QString name = QLatin1String(row.name);
        editor->setObjectName(name);
        const auto* member = KestrinInterface().FindByName(row.name);
        // The interface's name and its description, for those who script the control.
        editor->setToolTip(QStringLiteral("%1: %2").arg(name, QString::fromUtf8(member ? member->help.c_str() : "")));
        m_editors.insert(name, editor);
        auto* label = new QLabel(tr(row.label), content);
        label->setToolTip(editor->toolTip());
        label->setBuddy(editor);
        form->addRow(label, editor);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    setWidget(scroll);
    // The editors are made without the control's values; this first pass fills them in without
    // writing anything back.
    refresh();
}

QWidget* PropertyPanel::makeEditor(const PanelRow& row, QWidget* parent)
{
    CKestrinCtrl& control = m_view.control();
    const QString name = QLatin1String(row.name);
    const auto write = [this, &control, &row, name](double value) {
        if (m_refreshing)
            return;
        row.set(control, value);
        m_view.update();
        emit changed(name);
    };
    switch (row.editor) {
    case Editor::Check: {
        auto* box = new QCheckBox(parent);
        connect(box, &QCheckBox::toggled, this, [write](bool on) { write(on ? 1 : 0); });
        m_readers << [box, &control, &row] { box->setChecked(row.get(control) != 0); };
        return box;
    }
    case Editor::Number: {
        auto* spin = new QDoubleSpinBox(parent);
        // Set before the connection, because a range such as 0.01 to 100 moves the initial 0 to
        // 0.01, which would then be taken for an edit.
        spin->setRange(row.minimum, row.maximum);
        spin->setDecimals(row.decimals);
        // Typing 150 would otherwise write 1 and 15 on the way; now the value is sent on Enter, on
        // loss of focus or on a step.
        spin->setKeyboardTracking(false);
        connect(spin, &QDoubleSpinBox::valueChanged, this, write);
        m_readers << [spin, &control, &row] { spin->setValue(row.get(control)); };
        return spin;
    }
    case Editor::Color: {
        auto* button = new ColorButton(parent);
        connect(button, &ColorButton::colorChanged, this, [write](unsigned value) { write(double(value)); });
        m_readers << [button, &control, &row] { button->setColor(unsigned(row.get(control))); };
        return button;
    }
    case Editor::Choice: {
        auto* box = new QComboBox(parent);
        // Filled before the connection: the first item added becomes current and would otherwise
        // be written to the control as a choice.
        AddChoices(box, row.choices);
        connect(box, &QComboBox::currentIndexChanged, this, [box, write](int) { write(box->currentData().toInt()); });
        // A value with no item gives index -1, so the box shows nothing chosen instead of a wrong
        // choice.
        m_readers << [box, &control, &row] { box->setCurrentIndex(box->findData(int(row.get(control)))); };
        return box;
    }
    case Editor::FileName: return makeFileNameEditor(parent);
    case Editor::Font: return makeFontEditor(parent);
    }
    return new QWidget(parent);
}

QWidget* PropertyPanel::makeFileNameEditor(QWidget* parent)
{
    CKestrinCtrl& control = m_view.control();
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(tr("image file to show"));
    // This fires on Enter and again when focus leaves. Only text the user typed counts as
    // modified, and clearing the flag lets one edit be announced just once.
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, &control] {
        if (m_refreshing || !edit->isModified())
            return;
        edit->setModified(false);
        // The alias holds only while the control still has the file it was given for, so it lapses
        // by itself when another is loaded.
        const bool aliased = !m_aliasedFile.empty() && control.XFileName() == m_aliasedFile;
        // The text is compared with what the field showed: if the control holds a.png under the
        // alias talk.pptx, retyping talk.pptx emits nothing, while another name does.
        if (aliased ? edit->text() != m_fileAlias : edit->text().toStdString() != control.XFileName())
            emit fileNameEdited(edit->text());
    });
    m_readers << [this, edit, &control] {
        const std::string file = control.XFileName();
        const bool aliased = !m_aliasedFile.empty() && file == m_aliasedFile;
        edit->setText(aliased ? m_fileAlias : QString::fromStdString(file));
        edit->setModified(false);
    };
    return edit;
}

// An empty controlFile drops the alias. The refresh is needed because the field's text can change
// although the control's file has not.
void PropertyPanel::showFileAs(const std::string& controlFile, const QString& shown)
{
    m_aliasedFile = controlFile;
    m_fileAlias = controlFile.empty() ? QString() : shown;
    refresh();
}

QWidget* PropertyPanel::makeFontEditor(QWidget* parent)
{
    CKestrinCtrl& control = m_view.control();
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    const int fonts = control.GetTextFontCount();
    // The index is passed as a 16-bit integer, so the loop stops before 32767 whatever the count.
    for (int i = 0; i < fonts && i < 32767; ++i)
        box->addItem(QString::fromStdString(control.GetTextFont(std::int16_t(i))));
    connect(box, &QComboBox::currentTextChanged, this, [this, &control](const QString& family) {
        if (m_refreshing)
            return;
        control.SetXTextFont(family.toStdString());
        emit changed(QStringLiteral("XTextFont"));
    });
    m_readers << [box, &control] { box->setCurrentText(QString::fromStdString(control.XTextFont())); };
    return box;
}

void PropertyPanel::refresh()
{
    // The readers set off the editors' change signals, and the flag makes the handlers return
    // before they write. Without it a zoom of 0.333, shown with two decimals as 0.33, would be
    // written back as 0.33 by merely refreshing.
    m_refreshing = true;
    for (const auto& read : m_readers)
        read();
    m_refreshing = false;
}

}  // namespace kestrin::view_app
