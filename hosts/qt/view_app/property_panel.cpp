#include "hosts/qt/view_app/property_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>

#include "control/interface.h"
#include "hosts/qt/kestrin_widget.h"
#include "hosts/qt/view_app/dialogs.h"

namespace kestrin::view_app {

namespace {

// The names of one of the interface's enumerations, by value.
void AddEnumItems(QComboBox* combo, std::string_view enumName)
{
    for (const EnumDesc& desc : KestrinEnums()) {
        if (desc.name != enumName)
            continue;
        for (const EnumValue& value : desc.values)
            combo->addItem(QString::fromUtf8(value.name.data(), qsizetype(value.name.size())), value.value);
    }
}

}  // namespace

PropertyPanel::PropertyPanel(qt::KestrinWidget& view, QWidget* parent)
    : QDockWidget(tr("Properties"), parent), m_view(view)
{
    setObjectName(QStringLiteral("propertyPanel"));
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    CKestrinCtrl& control = m_view.control();

    const auto written = [this](const QString& name) {
        if (m_refreshing)
            return;
        m_view.update();
        emit changed(name);
    };
    const auto add = [&](const QString& name, QWidget* editor, std::function<void()> reader) {
        editor->setObjectName(name);
        editor->setToolTip(QString::fromUtf8(KestrinInterface().FindByName(name.toStdString())->help.c_str()));
        m_editors.insert(name, editor);
        m_readers << std::move(reader);
        form->addRow(name, editor);
    };
    const auto check = [&](const QString& name, bool (CKestrinCtrl::*get)() const, void (CKestrinCtrl::*set)(bool)) {
        auto* box = new QCheckBox(content);
        connect(box, &QCheckBox::toggled, this, [this, &control = m_view.control(), set, name, written](bool on) {
            if (m_refreshing)
                return;
            (control.*set)(on);
            written(name);
        });
        add(name, box, [this, box, &control = m_view.control(), get] { box->setChecked((control.*get)()); });
    };
    const auto combo = [&](const QString& name, std::string_view enumName, auto get, auto set) {
        auto* box = new QComboBox(content);
        AddEnumItems(box, enumName);
        connect(box, &QComboBox::currentIndexChanged, this, [this, box, &control = m_view.control(), set, name, written](int) {
            if (m_refreshing)
                return;
            set(control, box->currentData().toInt());
            written(name);
        });
        add(name, box, [box, &control = m_view.control(), get] { box->setCurrentIndex(box->findData(get(control))); });
    };
    const auto color = [&](const QString& name, OleColor (CKestrinCtrl::*get)() const,
                           void (CKestrinCtrl::*set)(OleColor)) {
        auto* button = new ColorButton(content);
        connect(button, &ColorButton::colorChanged, this, [this, &control = m_view.control(), set, name, written](unsigned value) {
            if (m_refreshing)
                return;
            (control.*set)(OleColor(value));
            written(name);
        });
        add(name, button, [button, &control = m_view.control(), get] { button->setColor(unsigned((control.*get)())); });
    };
    const auto number = [&](const QString& name, double minimum, double maximum, int decimals, auto get, auto set) {
        auto* spin = new QDoubleSpinBox(content);
        spin->setRange(minimum, maximum);
        spin->setDecimals(decimals);
        spin->setKeyboardTracking(false);
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, &control = m_view.control(), set, name, written](double value) {
            if (m_refreshing)
                return;
            set(control, value);
            written(name);
        });
        add(name, spin, [spin, &control = m_view.control(), get] { spin->setValue(get(control)); });
    };

    number(QStringLiteral("XBorderWidth"), 0, 1000, 1, [](CKestrinCtrl& c) { return c.XBorderWidth(); },
           [](CKestrinCtrl& c, double v) { c.SetXBorderWidth(v); });
    color(QStringLiteral("XBorderColor"), &CKestrinCtrl::XBorderColor, &CKestrinCtrl::SetXBorderColor);
    check(QStringLiteral("XShowBorder"), &CKestrinCtrl::XShowBorder, &CKestrinCtrl::SetXShowBorder);
    combo(QStringLiteral("XBackStyle"), "BackStyle", [](CKestrinCtrl& c) { return int(c.XBackStyle()); },
          [](CKestrinCtrl& c, int v) { c.SetXBackStyle(std::int16_t(v)); });
    combo(QStringLiteral("XAlign"), "ImageAlign", [](CKestrinCtrl& c) { return int(c.XAlign()); },
          [](CKestrinCtrl& c, int v) { c.SetXAlign(std::int16_t(v)); });
    check(QStringLiteral("XMovementMode"), &CKestrinCtrl::XMovementMode, &CKestrinCtrl::SetXMovementMode);
    check(QStringLiteral("XSelectionMode"), &CKestrinCtrl::XSelectionMode, &CKestrinCtrl::SetXSelectionMode);
    {
        auto* edit = new QLineEdit(content);
        edit->setPlaceholderText(tr("image file to show"));
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, &control = m_view.control()] {
            if (m_refreshing || !edit->isModified())
                return;
            edit->setModified(false);
            if (edit->text().toStdString() != control.XFileName())
                emit fileNameEdited(edit->text());
        });
        add(QStringLiteral("XFileName"), edit, [edit, &control = m_view.control()] {
            edit->setText(QString::fromStdString(control.XFileName()));
            edit->setModified(false);
        });
    }
    check(QStringLiteral("XTextBold"), &CKestrinCtrl::XTextBold, &CKestrinCtrl::SetXTextBold);
    color(QStringLiteral("XTextColor"), &CKestrinCtrl::XTextColor, &CKestrinCtrl::SetXTextColor);
    {
        auto* box = new QComboBox(content);
        box->setEditable(true);
        const int fonts = control.GetTextFontCount();
        for (int i = 0; i < fonts && i < 32767; ++i)
            box->addItem(QString::fromStdString(control.GetTextFont(std::int16_t(i))));
        connect(box, &QComboBox::currentTextChanged, this, [this, &control = m_view.control(), written](const QString& family) {
            if (m_refreshing)
                return;
            control.SetXTextFont(family.toStdString());
            written(QStringLiteral("XTextFont"));
        });
        add(QStringLiteral("XTextFont"), box, [box, &control = m_view.control()] {
            box->setCurrentText(QString::fromStdString(control.XTextFont()));
        });
    }
    check(QStringLiteral("XTextItalic"), &CKestrinCtrl::XTextItalic, &CKestrinCtrl::SetXTextItalic);
    number(QStringLiteral("XTextSize"), 1, 32767, 0, [](CKestrinCtrl& c) { return double(c.XTextSize()); },
           [](CKestrinCtrl& c, double v) { c.SetXTextSize(std::int16_t(v)); });
    combo(QStringLiteral("XTiffCompression"), "TiffCompression",
          [](CKestrinCtrl& c) { return int(c.XTiffCompression()); },
          [](CKestrinCtrl& c, int v) { c.SetXTiffCompression(v); });
    number(QStringLiteral("XZoomValue"), 0.01, 100, 2, [](CKestrinCtrl& c) { return c.XZoomValue(); },
           [](CKestrinCtrl& c, double v) { c.SetXZoomValue(v); });
    number(QStringLiteral("XJpegQuality"), 0, 100, 0, [](CKestrinCtrl& c) { return double(c.XJpegQuality()); },
           [](CKestrinCtrl& c, double v) { c.SetXJpegQuality(std::int32_t(v)); });
    check(QStringLiteral("XSumbitUndo"), &CKestrinCtrl::XSumbitUndo, &CKestrinCtrl::SetXSumbitUndo);
    check(QStringLiteral("XScrollBarMode"), &CKestrinCtrl::XScrollBarMode, &CKestrinCtrl::SetXScrollBarMode);

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    setWidget(scroll);
    refresh();
}

void PropertyPanel::refresh()
{
    m_refreshing = true;
    for (const auto& read : m_readers)
        read();
    m_refreshing = false;
}

}  // namespace kestrin::view_app
