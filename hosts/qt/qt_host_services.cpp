/*
 * Puts up the control's modal dialogs, the wait cursor and clipboard bitmaps through Qt. Each
 * modal dialog passes through one run step, which either executes it or hands it to an installed
 * runner. The property page is built from the interface table: a property is read through
 * dispatch, shown in an editor chosen by its type, and on acceptance read back, compared and
 * written only if it differs. Clipboard calls share a kept bitmap and a flag that tells this
 * host's own change from someone else's. Wait cursor calls are counted so that the destructor can
 * undo those left open.
 */
#include "hosts/qt/qt_host_services.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <climits>
#include <cstring>
#include <vector>

#include "control/interface.h"
#include "module/resources.h"

namespace kestrin::qt {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Formats whose pixels may be less than opaque (a palette may carry alpha).
bool MayHaveAlpha(imaging::PixelFormat format)
{
    return imaging::HasAlpha(format) || imaging::IsIndexed(format);
}

// One property of the page: the editor that shows it and how its value is
// read back as the variant the property takes.
struct PropertyField {
    // Points into the interface's member table, so that entry has to stay valid until the page is
    // accepted or destroyed.
    const MemberDesc* member = nullptr;
    // Owned by the page's form through Qt parenting; this is only a reference to it.
    QWidget* editor = nullptr;
    // The value read when the page was built. The accept step compares against it to find what the
    // user changed.
    Variant initial;
};

// Looks for an exact name match and returns a pointer into the table. Null means the type is not
// an enumeration, which lets MakeEditor go on to its next case.
const EnumDesc* FindEnum(std::string_view name)
{
    for (const EnumDesc& description : KestrinEnums())
        if (description.name == name)
            return &description;
    return nullptr;
}

// Formats through an unsigned value so that a set top bit gives eight digits and no minus sign:
// -2147483643 becomes 0x80000005. toUpper also raises the prefix, so the replacement puts the
// small x back: 255 ends as 0x000000FF.
QString ColorText(std::int32_t value)
{
    return QStringLiteral("0x%1").arg(static_cast<std::uint32_t>(value), 8, 16, QLatin1Char('0')).toUpper().replace(
        QStringLiteral("0X"), QStringLiteral("0x"));
}

// Tests the type's name before its variant type, because an enumeration or a colour is also
// carried as an integer and would otherwise get a plain spin box. Returns null when no case fits,
// and the caller then adds no row.
QWidget* MakeEditor(const MemberDesc& member, const Variant& value, QWidget* parent)
{
    const std::string_view type = member.result.name;
    QWidget* editor = nullptr;
    if (type == "boolean") {
        auto* box = new QCheckBox(parent);
        box->setChecked(value.AsBool());
        editor = box;
    } else if (const EnumDesc* description = FindEnum(type)) {
        auto* box = new QComboBox(parent);
        const std::int32_t current = member.result.varType == VarType::I2 ? value.AsShort() : value.AsLong();
        for (const EnumValue& item : description->values) {
            // The number travels as the item's data, since EditorValue reads that back and not the
            // visible name.
            box->addItem(FromUtf8(item.name), item.value);
            if (item.value == current)
                box->setCurrentIndex(box->count() - 1);
        }
        editor = box;
    } else if (type == "OLE_COLOR") {
        editor = new QLineEdit(ColorText(value.AsLong()), parent);
    } else if (member.result.varType == VarType::I2 || member.result.varType == VarType::I4) {
        auto* box = new QSpinBox(parent);
        // The range has to be set before the value: a new QSpinBox allows 0 to 99 and would clamp
        // 300 to 99.
        if (member.result.varType == VarType::I2) {
            box->setRange(SHRT_MIN, SHRT_MAX);
            box->setValue(value.AsShort());
        } else {
            box->setRange(INT_MIN, INT_MAX);
            box->setValue(value.AsLong());
        }
        editor = box;
    } else if (member.result.varType == VarType::R4 || member.result.varType == VarType::R8) {
        auto* box = new QDoubleSpinBox(parent);
        // Range and decimals come before the value for the same reason. With the default two
        // decimals, 1.234 would be rounded to 1.23 as it is set.
        box->setRange(-1e9, 1e9);
        box->setDecimals(3);
        box->setValue(member.result.varType == VarType::R4 ? value.AsFloat() : value.AsDouble());
        editor = box;
    } else if (member.result.varType == VarType::Bstr) {
        editor = new QLineEdit(QString::fromStdString(value.AsString()), parent);
    }
    if (editor) {
        editor->setObjectName(QString::fromStdString(member.name));
        editor->setToolTip(QString::fromStdString(member.help));
    }
    return editor;
}

// The editor's value as the property's variant; nullopt when the text does
// not read as the type (the property then keeps its value).
std::optional<Variant> EditorValue(const MemberDesc& member, QWidget* editor)
{
    const VarType type = member.result.varType;
    // Builds the variant in the property's own width, because SameValue treats different types as
    // different values. For an I2 property the spin box range already keeps the number within 16
    // bits.
    const auto integer = [type](std::int64_t value) {
        return type == VarType::I2 ? Variant::FromShort(static_cast<std::int16_t>(value))
                                   : Variant::FromLong(static_cast<std::int32_t>(value));
    };
    if (auto* box = qobject_cast<QCheckBox*>(editor))
        return Variant::FromBool(box->isChecked());
    if (auto* box = qobject_cast<QComboBox*>(editor))
        return integer(box->currentData().toInt());
    if (auto* box = qobject_cast<QSpinBox*>(editor))
        return integer(box->value());
    // An R4 property is narrowed back to float before it is compared. A float 0.1 is shown as
    // 0.100 and narrows to the same float, so an untouched field counts as unchanged.
    if (auto* box = qobject_cast<QDoubleSpinBox*>(editor))
        return type == VarType::R4 ? Variant::FromFloat(static_cast<float>(box->value()))
                                   : Variant::FromDouble(box->value());
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // Strings and colours share the line edit; the variant type tells them apart.
        if (type == VarType::Bstr)
            return Variant::FromString(line->text().toStdString());
        bool ok = false;
        // Base 0 follows the C prefixes, so 0xFF, 255 and 0377 all read as 255. Parsing in 64 bits
        // lets 0x100000000 be recognised as too large and refused instead of wrapping to 0.
        const qulonglong value = line->text().trimmed().toULongLong(&ok, 0);
        if (!ok || value > 0xFFFFFFFFull)
            return std::nullopt;
        // Keeps the bit pattern, the reverse of ColorText: 0xFFFFFFFF becomes -1.
        return Variant::FromLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
    }
    return std::nullopt;
}

// Compares exactly, with no tolerance for floating point. Types that have no case here count as
// different.
bool SameValue(const Variant& a, const Variant& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case VarType::I2: return a.AsShort() == b.AsShort();
    case VarType::I4: return a.AsLong() == b.AsLong();
    case VarType::R4: return a.AsFloat() == b.AsFloat();
    case VarType::R8: return a.AsDouble() == b.AsDouble();
    case VarType::Bool: return a.AsBool() == b.AsBool();
    case VarType::Bstr: return a.AsString() == b.AsString();
    default: return false;
    }
}

// Lays the box out in three columns: icon, texts, button. Items of other kinds are skipped, and
// the widgets belong to the dialog.
std::unique_ptr<QDialog> makeAboutDialog(QWidget* parent)
{
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setObjectName(QStringLiteral("AboutDialog"));
    dialog->setWindowTitle(FromUtf8(resources::kAboutTemplate.caption));
    auto* layout = new QHBoxLayout(dialog.get());
    auto* texts = new QVBoxLayout;
    // Held back until the texts are in place, so the button lands in the right column wherever it
    // stands among the items.
    QPushButton* ok = nullptr;
    for (const resources::DialogItem& item : resources::kAboutItems) {
        if (item.kind == "icon") {
            auto* icon = new QLabel(dialog.get());
            const QIcon windowIcon = QApplication::windowIcon();
            const QIcon shown = windowIcon.isNull()
                                    ? dialog->style()->standardIcon(QStyle::SP_MessageBoxInformation)
                                    : windowIcon;
            icon->setPixmap(shown.pixmap(32, 32));
            icon->setAlignment(Qt::AlignTop);
            layout->addWidget(icon);
        } else if (item.kind == "static") {
            texts->addWidget(new QLabel(FromUtf8(item.text), dialog.get()));
        } else if (item.kind == "defpushbutton") {
            ok = new QPushButton(FromUtf8(item.text), dialog.get());
            ok->setDefault(true);
            QObject::connect(ok, &QPushButton::clicked, dialog.get(), &QDialog::accept);
        }
    }
    // The module's version record under the texts.
    auto* version = new QLabel(QStringLiteral("%1 %2")
                                   .arg(FromUtf8(resources::kVersion.fileDescription),
                                        FromUtf8(resources::kVersion.fileVersionText)),
                               dialog.get());
    version->setObjectName(QStringLiteral("version"));
    texts->addWidget(version);
    texts->addStretch();
    // The text column takes the spare width. Adding it here also gives the so far parentless
    // layout its owner.
    layout->addLayout(texts, 1);
    if (ok) {
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(ok);
        buttons->addStretch();
        layout->addLayout(buttons);
    }
    return dialog;
}

// Rows for the control's writable properties, each with the value read now.
std::vector<PropertyField> addPropertyEditors(IDispatch& control, QDialog* dialog, QVBoxLayout* layout)
{
    std::vector<PropertyField> fields;
    auto* area = new QScrollArea(dialog);
    auto* form = new QWidget(area);
    auto* rows = new QFormLayout(form);
    for (const MemberDesc& member : KestrinInterface().Members()) {
        if (member.kind != MemberKind::Property || member.readOnly)
            continue;
        Variant value;
        // A property that cannot be read gets no row, and therefore is not written on acceptance
        // either.
        if (control.Invoke(member.id, InvokeKind::PropertyGet, {}, &value, nullptr, nullptr) != S_OK)
            continue;
        if (QWidget* editor = MakeEditor(member, value, form)) {
            rows->addRow(QString::fromStdString(member.name), editor);
            fields.push_back({&member, editor, value});
        }
    }
    // The form is handed over only after its layout exists, as QScrollArea requires for the widget
    // to be shown properly.
    area->setWidget(form);
    area->setWidgetResizable(true);
    layout->addWidget(area, 1);
    return fields;
}

}  // namespace

// Goes through a 32-bit copy whatever the source format. An empty bitmap, a failed conversion or a
// failed allocation gives a null image.
QImage ToQImage(const imaging::Bitmap& bitmap)
{
    if (bitmap.IsEmpty() || bitmap.Width() <= 0 || bitmap.Height() <= 0)
        return {};
    auto argb = bitmap.ToArgb32();
    if (!argb.ok())
        return {};
    QImage image(argb->Width(), argb->Height(), QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    // Argb32 is B, G, R, A in memory: the native 0xAARRGGBB words of ARGB32.
    for (int y = 0; y < argb->Height(); ++y)
        std::memcpy(image.scanLine(y), argb->Row(y), static_cast<std::size_t>(argb->Width()) * 4);
    // Judged by the source's format, since the converted copy has an alpha channel in every case.
    if (!MayHaveAlpha(bitmap.Format()))
        return image.convertToFormat(QImage::Format_RGB32);
    return image;
}

// The result is Argb32 whatever format the image had. A null image or a failed allocation gives an
// empty bitmap.
imaging::Bitmap FromQImage(const QImage& source)
{
    if (source.isNull())
        return {};
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    auto bitmap = imaging::Bitmap::Create(image.width(), image.height(), imaging::PixelFormat::Argb32);
    if (!bitmap.ok())
        return {};
    // Copied row by row because the two sides may pad their rows differently; 100 pixels are 400
    // bytes of data.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bitmap->Row(y), image.constScanLine(y), static_cast<std::size_t>(image.width()) * 4);
    return std::move(*bitmap);
}

QtHostServices::QtHostServices(QWidget* parent) : m_parent(parent) {}

QtHostServices::~QtHostServices()
{
    // The connection was made without a context object, so Qt would not drop it by itself, and its
    // lambda uses this object.
    QObject::disconnect(m_clipboardWatch);
    // Override cursors are stacked for the whole application, so one left here would outlast these
    // services.
    while (m_waitDepth > 0)
        EndWaitCursor();
}

int QtHostServices::run(QDialog& dialog)
{
    // Set before the dialog is shown, so a runner that shows it by itself gets a modal dialog too.
    dialog.setWindowModality(Qt::ApplicationModal);
    return m_runner ? m_runner(dialog) : dialog.exec();
}

void QtHostServices::MessageBox(std::string_view text, std::string_view caption)
{
    QMessageBox box(QMessageBox::NoIcon, FromUtf8(caption), FromUtf8(text), QMessageBox::Ok, m_parent);
    run(box);
}

void QtHostServices::ShowModalDialog(int resourceId)
{
    // The dialog lives until run returns, so the property page's accept handler still finds its
    // editors.
    if (std::unique_ptr<QDialog> dialog = createDialog(resourceId))
        run(*dialog);
}

// The caller owns the result and has to destroy it while the parent widget still exists. The
// property page also calls back into these services when accepted. An unknown identifier gives
// null.
std::unique_ptr<QDialog> QtHostServices::createDialog(int resourceId)
{
    if (resourceId == resources::kAboutDialog)
        return makeAboutDialog(m_parent);
    if (resourceId == resources::kPropertyPageDialog) {
        auto dialog = std::make_unique<QDialog>(m_parent);
        dialog->setObjectName(QStringLiteral("PropertyPage"));
        dialog->setWindowTitle(FromUtf8(resources::LoadString(resources::kPropertyPageCaption)));
        auto* layout = new QVBoxLayout(dialog.get());
        auto* text = new QLabel(FromUtf8(resources::kPropertyPageText.text), dialog.get());
        text->setWordWrap(true);
        layout->addWidget(text);

        // The control's writable properties, each read now and written back
        // when the page is accepted and its value changed.
        auto fields = std::make_shared<std::vector<PropertyField>>();
        if (IDispatch* control = m_control)
            *fields = addPropertyEditors(*control, dialog.get(), layout);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog.get());
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
        layout->addWidget(buttons);
        QDialog* page = dialog.get();
        QObject::connect(page, &QDialog::accepted, page, [this, fields] {
            // Read again at acceptance, so a control withdrawn with setControl in the meantime is
            // not called.
            IDispatch* control = m_control;
            if (!control)
                return;
            for (const PropertyField& field : *fields) {
                // Text that does not parse and values left as they were are both passed over, so
                // the control sees a put only for real edits.
                const std::optional<Variant> value = EditorValue(*field.member, field.editor);
                if (!value || SameValue(*value, field.initial))
                    continue;
                // The result is not looked at: a put the control refuses does not keep the later
                // fields from being applied.
                control->Invoke(field.member->id, InvokeKind::PropertyPut, {&*value, 1}, nullptr, nullptr, nullptr);
            }
        });
        dialog->resize(420, 480);
        return dialog;
    }
    return nullptr;
}

// Calls nest: each one pushes another override cursor, and the pointer returns to normal after as
// many ends.
void QtHostServices::BeginWaitCursor()
{
    ++m_waitDepth;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtHostServices::EndWaitCursor()
{
    // An end without a begin is ignored; restoring anyway could pop a cursor that other code had
    // set.
    if (m_waitDepth == 0)
        return;
    --m_waitDepth;
    QGuiApplication::restoreOverrideCursor();
}

void QtHostServices::SetClipboardBitmap(imaging::Bitmap bitmap)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Connected once, on first use; later calls reuse the same watch.
    if (!m_clipboardWatch) {
        // Another owner of the clipboard replaces what this host put there.
        m_clipboardWatch = QObject::connect(clipboard, &QClipboard::dataChanged, [this] {
            if (!m_settingClipboard)
                m_clipboard.reset();
        });
    }
    // Converted first, because the next step moves the bitmap away.
    const QImage image = ToQImage(bitmap);
    m_clipboard = std::make_unique<imaging::Bitmap>(std::move(bitmap));
    // setImage can raise dataChanged before it returns. The flag keeps the handler from discarding
    // the bitmap that was just stored.
    m_settingClipboard = true;
    clipboard->setImage(image);
    m_settingClipboard = false;
}

// The pointer is borrowed: it holds until the next SetClipboardBitmap or until the clipboard's
// content is replaced. Null means nothing set here is still kept.
const imaging::Bitmap* QtHostServices::ClipboardBitmap() const
{
    return m_clipboard.get();
}

std::optional<std::string> QtHostServices::ShowPrintDialog()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, m_parent);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    // The job is one page drawn by the control; only the printer is chosen.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    if (run(dialog) != QDialog::Accepted)
        return std::nullopt;
    // An accepted dialog may still select PDF output, which is not the native format, or no named
    // printer. Both count as no choice.
    if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName().isEmpty())
        return std::nullopt;
    return printer.printerName().toStdString();
}

}  // namespace kestrin::qt
