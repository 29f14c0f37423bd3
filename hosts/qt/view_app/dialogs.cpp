/*
 * Builds the viewer's dialogs from plain Qt widgets and turns what the user enters into calls on
 * the control behind the view. The adjustment dialog works live: slider and spin box mirror each
 * other, a short timer triggers the preview, and the control's undo step takes each preview back
 * before the next. The text, image and save option dialogs only collect input; OK merely accepts
 * them, and their apply() has to be called to pass the values to the control. Print size and
 * conversion dialogs never touch the control and are read through getters once accepted. Last used
 * overlay text, TIFF tags and PDF fields are kept in QSettings.
 */
#include "hosts/qt/view_app/dialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "hosts/qt/kestrin_widget.h"

namespace kestrin::view_app {

namespace {

// Red sits in the lowest byte, the reverse of the usual RRGGBB order: 0x0080FF gives red 255,
// green 128, blue 0. Bits above the third byte are ignored.
QColor ToQColor(unsigned ole)
{
    return QColor(int(ole & 0xFF), int((ole >> 8) & 0xFF), int((ole >> 16) & 0xFF));
}

// The inverse of ToQColor(): red 255, green 128, blue 0 packs to 0x0080FF. Alpha is dropped, since
// the packed form has no place for it.
unsigned ToOle(const QColor& color)
{
    return unsigned(color.red()) | (unsigned(color.green()) << 8) | (unsigned(color.blue()) << 16);
}

// The dialog owns the button box. Both buttons end in QDialog::done(), which is virtual, so
// AdjustmentDialog::done() sees OK and Cancel alike.
QDialogButtonBox* OkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// The range has to be set before the value, because setValue() clamps to the current range. A new
// QSpinBox stops at 99, so a start value of 100 would otherwise become 99.
QSpinBox* Spin(int minimum, int maximum, int value, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

// The slider's range, scale (slider steps per unit) and neutral value of each
// adjustment; `neutral` is NaN where every value changes the image.
struct AdjustmentRange {
    // Slider positions are whole numbers, so a position is the value times `scale`: with a scale
    // of 100, a gamma of 1.25 stands at 125.
    double minimum, maximum, initial, neutral;
    int scale;
    const char* title;
    const char* label;
};

// The one table that sets up the dialog and decides in preview() whether a value changes anything.
// Gamma, for example, runs from 0.1 to 5.0, which gives slider positions 10 to 500. A new
// adjustment needs a row here and a case in AdjustmentDialog::apply().
AdjustmentRange RangeOf(Adjustment kind)
{
    switch (kind) {
    case Adjustment::Gamma: return {0.1, 5.0, 1.0, 1.0, 100, "Gamma", "Gamma:"};
    case Adjustment::Contrast: return {0.0, 3.0, 1.0, 1.0, 100, "Contrast", "Contrast:"};
    case Adjustment::Lightness: return {-1.0, 1.0, 0.0, 0.0, 100, "Lightness", "Lightness:"};
    case Adjustment::Saturation: return {0.0, 3.0, 1.0, 1.0, 100, "Saturation", "Saturation:"};
    case Adjustment::Red: return {-255, 255, 0, 0, 1, "Red", "Red offset:"};
    case Adjustment::Green: return {-255, 255, 0, 0, 1, "Green", "Green offset:"};
    case Adjustment::Blue: return {-255, 255, 0, 0, 1, "Blue", "Blue offset:"};
    // No threshold leaves a colour image as it was, so there is no neutral value and the dialog
    // previews as soon as it opens.
    case Adjustment::Threshold: return {0.0, 1.0, 0.5, std::nan(""), 100, "Threshold", "Threshold:"};
    }
    // Reached only by a value outside the enumeration. The scale is 1 and not 0 because callers
    // divide by it.
    return {0, 1, 0, 0, 1, "", ""};
}

// Each name serves as the translated label, the settings key and the object name that
// SaveOptionsDialog::apply() compares against. A name added here also needs a branch there, or its
// text is remembered but never reaches the control.
const char* const kTiffTags[] = {"Artist", "Copyright", "DateTime", "Description", "DocumentName",
                                 "EquipMake", "EquipModel", "HostComputer", "SoftwareUsed", "Title"};
// Used in the same way as the TIFF names, with the settings kept under a separate prefix, so the
// names that occur in both lists do not share a stored value.
const char* const kPdfFields[] = {"Title", "Author", "Subject", "Keyword", "Creator", "Producer", "DateTime"};

}  // namespace

// ---- ColorButton ----

ColorButton::ColorButton(QWidget* parent) : QWidget(parent), m_button(new QPushButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, [this] {
        const QColor chosen = QColorDialog::getColor(ToQColor(m_color), this);
        // Cancelling the colour picker returns an invalid colour, and the current one then stays.
        if (chosen.isValid())
            setColor(ToOle(chosen));
    });
    // The colour is already 0, so this sends no signal; it is called to draw the first swatch and
    // label.
    setColor(0);
}

// The swatch and text are redrawn on every call, but the signal goes out only when the colour
// differs, so setting the same colour again cannot start a loop between connected objects.
void ColorButton::setColor(unsigned oleColor)
{
    const bool changed = oleColor != m_color;
    m_color = oleColor;
    // Framed, so that a white or a light colour shows on a light button.
    QPixmap swatch(16, 16);
    swatch.fill(ToQColor(oleColor));
    QPainter frame(&swatch);
    frame.setPen(QColor(96, 96, 96));
    // A one pixel pen draws the right and bottom edges at x + width and y + height, so 15 is
    // passed for a 16 pixel swatch to keep them inside it.
    frame.drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
    // Painting has to end before the pixmap is handed to the icon.
    frame.end();
    m_button->setIcon(QIcon(swatch));
    m_button->setText(ToQColor(oleColor).name());
    if (changed)
        emit colorChanged(oleColor);
}

// ---- AdjustmentDialog ----

AdjustmentDialog::AdjustmentDialog(qt::KestrinWidget& view, Adjustment kind, QWidget* parent)
    : QDialog(parent), m_view(view), m_kind(kind), m_slider(new QSlider(Qt::Horizontal, this)),
      m_spin(new QDoubleSpinBox(this))
{
    const AdjustmentRange range = RangeOf(kind);
    setWindowTitle(title(kind));
    m_slider->setRange(int(std::lround(range.minimum * range.scale)), int(std::lround(range.maximum * range.scale)));
    m_slider->setMinimumWidth(240);
    m_spin->setRange(range.minimum, range.maximum);
    // The colour offsets have a scale of 1 and show whole numbers. The others show two decimals,
    // matching their slider step of 1/100.
    m_spin->setDecimals(range.scale == 1 ? 0 : 2);
    m_spin->setSingleStep(1.0 / range.scale);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr(range.label), this));
    row->addWidget(m_slider, 1);
    row->addWidget(m_spin);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(new QLabel(tr("The image shows the result as you move the slider."), this));
    layout->addWidget(OkCancel(this));

    // The preview is applied once the slider rests, not at every step.
    auto* timer = new QTimer(this);
    // Starting a running timer restarts it, so while the slider keeps moving the 40 ms begin again
    // and only the last position is previewed.
    timer->setSingleShot(true);
    timer->setInterval(40);
    connect(timer, &QTimer::timeout, this, &AdjustmentDialog::preview);
    // Slider and spin box each set the other. The blocker silences the receiving side, which would
    // otherwise answer with its own change and set the sender again.
    connect(m_slider, &QSlider::valueChanged, this, [this, timer, range](int steps) {
        const QSignalBlocker blocker(m_spin);
        m_spin->setValue(double(steps) / range.scale);
        timer->start();
    });
    connect(m_spin, &QDoubleSpinBox::valueChanged, this, [this, timer, range](double value) {
        const QSignalBlocker blocker(m_slider);
        // Rounded and not cut off, because many decimals have no exact binary form: 0.29 * 100
        // comes out just below 29 and would be truncated to 28.
        m_slider->setValue(int(std::lround(value * range.scale)));
        timer->start();
    });

    // Undo steps are what takes a preview back, so they are recorded while
    // the dialog is open.
    m_undoWas = m_view.control().XSumbitUndo();
    m_view.control().SetXSumbitUndo(true);
    {
        // The starting values are set silently, so opening the dialog at a neutral value starts no
        // timer and leaves the image alone.
        const QSignalBlocker a(m_slider), b(m_spin);
        m_slider->setValue(int(std::lround(range.initial * range.scale)));
        m_spin->setValue(range.initial);
    }
    // Queued and not called directly, so the first preview runs from the event loop after
    // construction is complete. It is dropped if the dialog is destroyed before then.
    if (std::isnan(range.neutral))
        QTimer::singleShot(0, this, &AdjustmentDialog::preview);
}

// Puts the undo setting back as the constructor found it. This waits for destruction because
// done() may still need the recorded step to take the preview back. The view must outlive the
// dialog, since it is used here.
AdjustmentDialog::~AdjustmentDialog()
{
    m_view.control().SetXSumbitUndo(m_undoWas);
}

QString AdjustmentDialog::title(Adjustment kind)
{
    return tr(RangeOf(kind).title);
}

// Read from the spin box, which holds the value in the control's units; the slider is only its
// scaled copy.
double AdjustmentDialog::value() const
{
    return m_spin->value();
}

// Sets both widgets silently and previews at once, without the timer's delay. The spin box clamps
// first and the slider follows the clamped value: 7 for gamma becomes 5.0 and position 500.
void AdjustmentDialog::setValue(double value)
{
    {
        const QSignalBlocker a(m_slider), b(m_spin);
        m_spin->setValue(value);
        m_slider->setValue(int(std::lround(m_spin->value() * RangeOf(m_kind).scale)));
    }
    preview();
}

// Each preview starts from the image as it was when the dialog opened: the previous one is undone
// first, so going from gamma 1.2 to 1.5 gives 1.5 and not 1.5 on top of 1.2. `m_applied` is true
// exactly while one preview step is outstanding, which relies on each setter in apply() recording
// a single undo step.
void AdjustmentDialog::preview()
{
    CKestrinCtrl& control = m_view.control();
    if (m_applied) {
        control.Undo();
        m_applied = false;
    }
    const double neutral = RangeOf(m_kind).neutral;
    // Back at the neutral value the undo above is all that is needed. Nothing is applied, so
    // pressing OK there leaves no undo step behind. The small tolerance absorbs floating point
    // error and is far below the smallest step of 0.01.
    if (!std::isnan(neutral) && std::abs(value() - neutral) < 1e-9)
        ;  // the image as it was
    else if (control.Image() && control.GetWidth() > 0) {
        apply(value());
        m_applied = true;
    }
    // Needed in every case, as the undo alone may have changed the image.
    m_view.update();
}

// Only makes the change; preview() does the undoing and the bookkeeping and should be the caller.
// The colour offsets lie between -255 and 255, so they fit the 16 bit parameter after rounding.
void AdjustmentDialog::apply(double value)
{
    CKestrinCtrl& control = m_view.control();
    switch (m_kind) {
    case Adjustment::Gamma: control.SetGamma(value); break;
    case Adjustment::Contrast: control.SetContrast(value); break;
    case Adjustment::Lightness: control.SetLightness(value); break;
    case Adjustment::Saturation: control.SetSaturation(value); break;
    case Adjustment::Red: control.SetRed(std::int16_t(std::lround(value))); break;
    case Adjustment::Green: control.SetGreen(std::int16_t(std::lround(value))); break;
    case Adjustment::Blue: control.SetBlue(std::int16_t(std::lround(value))); break;
    case Adjustment::Threshold: control.SetThreshold(value); break;
    }
}

// OK, Cancel, Escape and closing the window all pass through here. Anything but acceptance takes
// the outstanding preview back, and clearing the flag keeps a second call from undoing an earlier
// edit of the user's. On acceptance the applied preview simply stays as the result.
void AdjustmentDialog::done(int result)
{
    if (result != QDialog::Accepted && m_applied) {
        m_view.control().Undo();
        m_applied = false;
        m_view.update();
    }
    QDialog::done(result);
}

// ---- TextDialog ----

TextDialog::TextDialog(qt::KestrinWidget& view, QWidget* parent)
    : QDialog(parent), m_view(view), m_text(new QLineEdit(this)), m_x(Spin(-32768, 32767, 10, this)),
      m_y(Spin(-32768, 32767, 10, this)), m_style(new QComboBox(this)), m_extraColor(new ColorButton(this)),
      m_font(new QComboBox(this)), m_size(Spin(1, 2000, 10, this)), m_bold(new QCheckBox(tr("Bold"), this)),
      m_italic(new QCheckBox(tr("Italic"), this)), m_color(new ColorButton(this))
{
    setWindowTitle(tr("Draw Text"));
    CKestrinCtrl& control = m_view.control();
    // The order matters: apply() and the enabling of the extra colour below go by these positions,
    // 0 for plain to 4 for watermark.
    m_style->addItems({tr("Plain"), tr("Outline"), tr("Filled outline"), tr("Shadow"), tr("Watermark")});
    // Editable, so that the control's current font can be shown, and another typed in, even when
    // the list does not contain it.
    m_font->setEditable(true);
    const int fonts = control.GetTextFontCount();
    // The bound keeps the index within the 16 bit parameter of GetTextFont().
    for (int i = 0; i < fonts && i < 32767; ++i)
        m_font->addItem(QString::fromStdString(control.GetTextFont(std::int16_t(i))));
    m_font->setCurrentText(QString::fromStdString(control.XTextFont()));
    m_size->setValue(control.XTextSize());
    m_bold->setChecked(control.XTextBold());
    m_italic->setChecked(control.XTextItalic());
    m_color->setColor(control.XTextColor());
    m_extraColor->setColor(0x808080);
    m_text->setText(QSettings().value(QStringLiteral("overlay/text")).toString());

    auto* form = new QFormLayout;
    form->addRow(tr("&Text:"), m_text);
    form->addRow(tr("&X (image pixels):"), m_x);
    form->addRow(tr("&Y (image pixels):"), m_y);
    form->addRow(tr("&Style:"), m_style);
    form->addRow(tr("Fill or shadow colour:"), m_extraColor);
    form->addRow(tr("&Font:"), m_font);
    form->addRow(tr("Si&ze (pixels):"), m_size);
    auto* flags = new QHBoxLayout;
    flags->addWidget(m_bold);
    flags->addWidget(m_italic);
    form->addRow(QString(), flags);
    form->addRow(tr("&Colour:"), m_color);
    const auto styleChanged = [this] {
        const int style = m_style->currentIndex();
        // Only the filled outline (2) and the shadow (3) take a second colour.
        m_extraColor->setEnabled(style == 2 || style == 3);
    };
    connect(m_style, &QComboBox::currentIndexChanged, this, styleChanged);
    // The signal reports changes only, so the state for the initial style is set by hand.
    styleChanged();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

// The text properties are set before drawing because the draw calls do not take font, size or main
// colour as arguments. They stay on the control afterwards, and the dialog starts from them the
// next time it is opened.
void TextDialog::apply()
{
    CKestrinCtrl& control = m_view.control();
    control.SetXTextFont(m_font->currentText().toStdString());
    control.SetXTextSize(std::int16_t(m_size->value()));
    control.SetXTextBold(m_bold->isChecked());
    control.SetXTextItalic(m_italic->isChecked());
    control.SetXTextColor(m_color->color());
    QSettings().setValue(QStringLiteral("overlay/text"), m_text->text());
    const std::string text = m_text->text().toStdString();
    const int x = m_x->value(), y = m_y->value();
    switch (m_style->currentIndex()) {
    // This call takes 16 bit coordinates, and the position boxes are limited to -32768 to 32767,
    // so the casts lose nothing.
    case 0: control.DrawText(std::int16_t(x), std::int16_t(y), text); break;
    case 1: control.DrawOutlineText(x, y, text); break;
    case 2: control.DrawFillOutlineText(x, y, text, std::int32_t(m_extraColor->color())); break;
    case 3: control.DrawShadowText(x, y, text, std::int32_t(m_extraColor->color())); break;
    default: control.DrawWaterMarkText(x, y, text); break;
    }
    m_view.update();
}

// ---- ImageDialog ----

ImageDialog::ImageDialog(qt::KestrinWidget& view, QWidget* parent)
    : QDialog(parent), m_view(view), m_file(new QLineEdit(this)), m_left(Spin(-100000, 100000, 0, this)),
      m_top(Spin(-100000, 100000, 0, this)), m_width(Spin(1, 100000, 100, this)),
      m_height(Spin(1, 100000, 100, this)), m_mode(new QComboBox(this)), m_key(new ColorButton(this)),
      m_level(Spin(0, 100, 50, this))
{
    setWindowTitle(tr("Draw Image"));
    // apply() and modeChanged go by these positions, so a new mode has to be added in all three
    // places.
    m_mode->addItems({tr("Opaque"), tr("One colour transparent"), tr("Watermark")});
    m_key->setColor(0xFFFFFF);
    auto* browse = new QPushButton(tr("Browse…"), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, tr("Image to Draw"), m_file->text(),
            tr("Images (*.bmp *.dib *.gif *.png *.jpg *.jpe *.jpeg *.tif *.tiff *.wmf *.emf);;All files (*)"));
        if (path.isEmpty())
            return;
        m_file->setText(path);
        // Width and height follow the chosen file's own size, so by default it is drawn unscaled.
        // Where Qt cannot tell the size, the previous numbers stay. A path typed by hand does not
        // pass through here and leaves them as well.
        const QSize size = QImageReader(path).size();
        if (size.isValid()) {
            m_width->setValue(size.width());
            m_height->setValue(size.height());
        }
    });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(tr("&File:"), fileRow);
    form->addRow(tr("&Left:"), m_left);
    form->addRow(tr("&Top:"), m_top);
    form->addRow(tr("&Width:"), m_width);
    form->addRow(tr("&Height:"), m_height);
    form->addRow(tr("&Mode:"), m_mode);
    form->addRow(tr("Transparent colour:"), m_key);
    form->addRow(tr("Transparency (%):"), m_level);
    // The key colour and the level are passed on only in mode 1, so they are greyed out in the
    // others.
    const auto modeChanged = [this] {
        m_key->setEnabled(m_mode->currentIndex() == 1);
        m_level->setEnabled(m_mode->currentIndex() == 1);
    };
    connect(m_mode, &QComboBox::currentIndexChanged, this, modeChanged);
    modeChanged();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

// Hands the path and rectangle over as entered, without checking that the file exists or can be
// read.
void ImageDialog::apply()
{
    CKestrinCtrl& control = m_view.control();
    const std::string path = m_file->text().toStdString();
    switch (m_mode->currentIndex()) {
    case 0: control.DrawImage(path, m_left->value(), m_top->value(), m_width->value(), m_height->value(), 0); break;
    case 1:
        control.DrawTransparencyImage(path, m_left->value(), m_top->value(), m_width->value(), m_height->value(),
                                      std::int32_t(m_key->color()), m_level->value());
        break;
    default:
        control.DrawWaterMarkImage(path, m_left->value(), m_top->value(), m_width->value(), m_height->value());
        break;
    }
    m_view.update();
}

// ---- SaveOptionsDialog ----

bool SaveOptionsDialog::hasOptions(const QString& format)
{
    // The same three names the constructor branches on, in lower case and without a dot. Any other
    // format would give a dialog with no fields but the buttons.
    return format == QLatin1String("jpg") || format == QLatin1String("tif") || format == QLatin1String("pdf");
}

// Only the widgets of the given format are created. The others stay null and the tag list stays
// empty, which is how apply() knows what there is to pass on.
SaveOptionsDialog::SaveOptionsDialog(qt::KestrinWidget& view, const QString& format, QWidget* parent)
    : QDialog(parent), m_view(view), m_format(format)
{
    CKestrinCtrl& control = m_view.control();
    QSettings settings;
    auto* form = new QFormLayout;
    if (format == QLatin1String("jpg")) {
        setWindowTitle(tr("JPEG Options"));
        m_quality = Spin(0, 100, control.XJpegQuality(), this);
        form->addRow(tr("&Quality (0-100):"), m_quality);
    } else if (format == QLatin1String("tif")) {
        setWindowTitle(tr("TIFF Options"));
        m_compression = new QComboBox(this);
        m_compression->addItems({tr("LZW"), tr("CCITT Group 3 (black and white)"),
                                 tr("CCITT Group 4 (black and white)"), tr("RLE / PackBits (black and white)"),
                                 tr("None")});
        // The list position is the control's compression number. Clamping keeps a value outside
        // the list from leaving nothing selected: 7 would show as 4, None.
        m_compression->setCurrentIndex(std::clamp(control.XTiffCompression(), 0, 4));
        form->addRow(tr("&Compression:"), m_compression);
        for (const char* tag : kTiffTags) {
            // The text comes from the settings and not from the control, so tags entered in an
            // earlier session appear again.
            auto* edit = new QLineEdit(settings.value(QStringLiteral("tiffTags/") + QLatin1String(tag)).toString(), this);
            // The label is translated, so the untranslated name travels with the field for apply()
            // to recognise it.
            edit->setObjectName(QLatin1String(tag));
            m_tags << edit;
            form->addRow(tr(tag) + QLatin1Char(':'), edit);
        }
    } else if (format == QLatin1String("pdf")) {
        setWindowTitle(tr("PDF Document Information"));
        for (const char* field : kPdfFields) {
            auto* edit = new QLineEdit(settings.value(QStringLiteral("pdfInfo/") + QLatin1String(field)).toString(), this);
            edit->setObjectName(QLatin1String(field));
            m_tags << edit;
            form->addRow(tr(field) + QLatin1Char(':'), edit);
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

// Quality and compression go to the control only, while tags and PDF fields are also stored in the
// settings. Empty fields are written too, so clearing one here clears the remembered text and the
// control's value.
void SaveOptionsDialog::apply()
{
    CKestrinCtrl& control = m_view.control();
    QSettings settings;
    if (m_quality)
        control.SetXJpegQuality(m_quality->value());
    if (m_compression)
        control.SetXTiffCompression(m_compression->currentIndex());
    for (QLineEdit* edit : m_tags) {
        const QString name = edit->objectName();
        const std::string text = edit->text().toStdString();
        // Only the TIFF and PDF branches of the constructor fill the list, so whatever is not
        // "tif" here is "pdf".
        if (m_format == QLatin1String("tif")) {
            settings.setValue(QStringLiteral("tiffTags/") + name, edit->text());
            if (name == QLatin1String("Artist")) control.SetTiffArtist(text);
            else if (name == QLatin1String("Copyright")) control.SetTiffCopyright(text);
            else if (name == QLatin1String("DateTime")) control.SetTiffDateTime(text);
            else if (name == QLatin1String("Description")) control.SetTiffDescription(text);
            else if (name == QLatin1String("DocumentName")) control.SetTiffDocumentName(text);
            else if (name == QLatin1String("EquipMake")) control.SetTiffEquipMake(text);
            else if (name == QLatin1String("EquipModel")) control.SetTiffEquipModel(text);
            else if (name == QLatin1String("HostComputer")) control.SetTiffHostComputer(text);
            else if (name == QLatin1String("SoftwareUsed")) control.SetTiffSoftwareUsed(text);
            else if (name == QLatin1String("Title")) control.SetTiffTitle(text);
        } else {
            settings.setValue(QStringLiteral("pdfInfo/") + name, edit->text());
            if (name == QLatin1String("Title")) control.SetPdfTitle(text);
            else if (name == QLatin1String("Author")) control.SetPdfAuthor(text);
            else if (name == QLatin1String("Subject")) control.SetPdfSubject(text);
            else if (name == QLatin1String("Keyword")) control.SetPdfKeyword(text);
            else if (name == QLatin1String("Creator")) control.SetPdfCreator(text);
            else if (name == QLatin1String("Producer")) control.SetPdfProducer(text);
            else if (name == QLatin1String("DateTime")) control.SetPdfDateTime(text);
        }
    }
}

// ---- PrintSizeDialog ----

PrintSizeDialog::PrintSizeDialog(int imageWidth, int imageHeight, QWidget* parent)
    : QDialog(parent), m_width(new QDoubleSpinBox(this)), m_height(new QDoubleSpinBox(this))
{
    setWindowTitle(tr("Print by Size"));
    for (QDoubleSpinBox* spin : {m_width, m_height}) {
        // Set before the values, since a new QDoubleSpinBox stops at 99.99 and would cut a larger
        // image down.
        spin->setRange(1, 5000);
        spin->setDecimals(1);
        spin->setSuffix(tr(" mm"));
    }
    // The image at 96 pixels an inch.
    m_width->setValue(std::max(1.0, imageWidth / 96.0 * 25.4));
    // An image 960 pixels high gives 960 / 96 * 25.4 = 254.0 mm. The lower limit of 1 mm covers
    // tiny images and a size of zero. Width and height are independent afterwards: changing one
    // does not adjust the other.
    m_height->setValue(std::max(1.0, imageHeight / 96.0 * 25.4));
    auto* form = new QFormLayout;
    form->addRow(tr("&Width:"), m_width);
    form->addRow(tr("&Height:"), m_height);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

// 25.4 mm make an inch, so 254.0 mm become 1000. The result is rounded to the nearest hundredth:
// 26.5 mm give 104.33 and so 104.
int PrintSizeDialog::widthHundredths() const
{
    return int(std::lround(m_width->value() / 25.4 * 100));
}

// Converted as the width is. The box's range of 1 to 5000 mm yields 4 to 19685.
int PrintSizeDialog::heightHundredths() const
{
    return int(std::lround(m_height->value() / 25.4 * 100));
}

// ---- ConvertDialog ----

ConvertDialog::ConvertDialog(QWidget* parent)
    : QDialog(parent), m_input(new QLineEdit(this)), m_format(new QComboBox(this)), m_compression(new QComboBox(this)),
      m_dpi(Spin(10, 1200, 96, this)), m_output(new QLineEdit(this))
{
    setWindowTitle(tr("Convert Presentation"));
    int count = 0;
    const PresentationFormat* formats = PresentationFormats(count);
    // The label is for display; the name kept as item data is what the lookups and request() use,
    // so translation cannot affect them.
    for (int i = 0; i < count; ++i)
        m_format->addItem(tr(formats[i].label), QLatin1String(formats[i].name));
    // Left untranslated because request() passes the visible text on as the compression name.
    for (const char* name : {"lzw", "ccitt3", "ccitt4", "rle", "none"})
        m_compression->addItem(QLatin1String(name));
    m_dpi->setSuffix(tr(" dpi"));

    auto* browseInput = new QPushButton(tr("Browse…"), this);
    connect(browseInput, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, tr("Presentation"), m_input->text(),
            tr("Presentations (*.odp *.fodp *.otp *.ppt *.pptx *.pps *.ppsx *.pot *.potx *.key);;All files (*)"));
        if (!path.isEmpty())
            setPresentation(path);
    });
    auto* browseOutput = new QPushButton(tr("Browse…"), this);
    connect(browseOutput, &QPushButton::clicked, this, [this] {
        // The lookup has to succeed for every name in the combo box, since its result is used
        // directly. The names come from PresentationFormats() above.
        const PresentationFormat* format = FindPresentationFormat(m_format->currentData().toString());
        // A multipage format puts all slides into one file, so a file name is asked for; otherwise
        // the slides need a folder.
        const QString path = format->multipage
                                 ? QFileDialog::getSaveFileName(this, tr("Output File"), m_output->text(),
                                                                QStringLiteral("*.") + QLatin1String(format->extension))
                                 : QFileDialog::getExistingDirectory(this, tr("Folder for the Slides"),
                                                                     m_output->text());
        if (!path.isEmpty())
            m_output->setText(path);
    });
    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(m_input, 1);
    inputRow->addWidget(browseInput);
    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(m_output, 1);
    outputRow->addWidget(browseOutput);
    auto* form = new QFormLayout;
    // A label of a row that is a layout has no buddy of its own: it is given
    // one, so its mnemonic works instead of showing as an ampersand.
    const auto row = [this, form](const QString& text, QWidget* buddy, QLayout* layout) {
        auto* label = new QLabel(text, this);
        label->setBuddy(buddy);
        if (layout)
            form->addRow(label, layout);
        else
            form->addRow(label, buddy);
    };
    row(tr("&Presentation:"), m_input, inputRow);
    row(tr("&Into:"), m_format, nullptr);
    row(tr("&Compression:"), m_compression, nullptr);
    row(tr("&Resolution:"), m_dpi, nullptr);
    row(tr("&Output:"), m_output, outputRow);
    // The output follows the deck's name until it is edited by hand.
    connect(m_input, &QLineEdit::textEdited, this, [this] {
        // Typing sets a line edit's modified flag and setText() clears it, so a suggested name
        // does not itself count as edited.
        if (!m_output->isModified())
            suggestOutput();
    });
    // Connected after the combo box was filled, so adding the items triggers nothing. The direct
    // call that follows sets the initial state, and with no presentation chosen yet it suggests no
    // output.
    connect(m_format, &QComboBox::currentIndexChanged, this, &ConvertDialog::formatChanged);
    formatChanged();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(tr("Nothing is written unless the whole presentation is converted."), this));
    layout->addWidget(OkCancel(this));
    setMinimumWidth(480);
}

// setText() does not send textEdited, so the output has to be suggested explicitly. It replaces
// whatever the output field held.
void ConvertDialog::setPresentation(const QString& path)
{
    m_input->setText(path);
    suggestOutput();
}

// Compression applies to TIFF only, and request() relies on the enabled state set here. The output
// is suggested anew because its ending depends on the format.
void ConvertDialog::formatChanged()
{
    m_compression->setEnabled(m_format->currentData().toString() == QLatin1String("tif"));
    suggestOutput();
}

// Places the result next to the presentation. Only the last extension is removed:
// "talks/q3.final.odp" becomes "talks/q3.final.pdf" for a multipage format with the extension
// "pdf", and the folder "talks/q3.final-slides" for one that writes single slides. An empty input
// leaves the output untouched.
void ConvertDialog::suggestOutput()
{
    const QFileInfo input(m_input->text());
    if (m_input->text().isEmpty())
        return;
    const PresentationFormat* format = FindPresentationFormat(m_format->currentData().toString());
    const QString base = input.dir().filePath(input.completeBaseName());
    m_output->setText(format->multipage ? base + QLatin1Char('.') + QLatin1String(format->extension)
                                        : base + QStringLiteral("-slides"));
}

// Compression and resolution are filled in only when they mean something: compression when its box
// is enabled, and the resolution when it differs from the initial 96. Otherwise the request keeps
// its own defaults. The paths are passed as typed, so they may be empty.
ConversionRequest ConvertDialog::request() const
{
    ConversionRequest request;
    request.presentation = m_input->text();
    request.output = m_output->text();
    request.format = m_format->currentData().toString();
    if (m_compression->isEnabled())
        request.compression = m_compression->currentText();
    if (m_dpi->value() != 96)
        request.dpi = m_dpi->value();
    return request;
}

}  // namespace kestrin::view_app
