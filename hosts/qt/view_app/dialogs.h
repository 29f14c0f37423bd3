// The dialogs of kestrin-view: a colour adjustment with a live preview, the
// text and image overlays, the save options of each format, print by size
// and the presentation conversion.
#pragma once

#include <QDialog>
#include <QString>

#include "hosts/qt/view_app/presentation_conversion.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace kestrin::qt {
class KestrinWidget;
}

namespace kestrin::view_app {

// A push button that shows and picks a colour (an OLE colour, 0x00BBGGRR).
class ColorButton : public QWidget {
    Q_OBJECT
public:
    explicit ColorButton(QWidget* parent = nullptr);
    unsigned color() const { return m_color; }
    void setColor(unsigned oleColor);

signals:
    void colorChanged(unsigned oleColor);

private:
    QPushButton* m_button;
    unsigned m_color = 0;
};

// The colour edits one value each.
enum class Adjustment { Gamma, Contrast, Lightness, Saturation, Red, Green, Blue, Threshold };

// A slider whose value is applied to the control as it moves; Cancel undoes
// the preview, OK keeps it (one undo step).
class AdjustmentDialog : public QDialog {
    Q_OBJECT
public:
    AdjustmentDialog(qt::KestrinWidget& view, Adjustment kind, QWidget* parent = nullptr);
    ~AdjustmentDialog() override;

    // The value the slider stands at, in the control's units.
    double value() const;
    void setValue(double value);
    static QString title(Adjustment kind);

    void done(int result) override;

private:
    void preview();
    void apply(double value);

    qt::KestrinWidget& m_view;
    Adjustment m_kind;
    QSlider* m_slider;
    QDoubleSpinBox* m_spin;
    bool m_applied = false;
    bool m_undoWas = true;
};

// Text drawn into the image with the control's text properties.
class TextDialog : public QDialog {
    Q_OBJECT
public:
    TextDialog(qt::KestrinWidget& view, QWidget* parent = nullptr);
    // Sets the text properties and draws.
    void apply();

private:
    qt::KestrinWidget& m_view;
    QLineEdit* m_text;
    QSpinBox* m_x;
    QSpinBox* m_y;
    QComboBox* m_style;
    ColorButton* m_extraColor;
    QComboBox* m_font;
    QSpinBox* m_size;
    QCheckBox* m_bold;
    QCheckBox* m_italic;
    ColorButton* m_color;
};

// Another image file drawn over the working image.
class ImageDialog : public QDialog {
    Q_OBJECT
public:
    ImageDialog(qt::KestrinWidget& view, QWidget* parent = nullptr);
    void apply();

private:
    qt::KestrinWidget& m_view;
    QLineEdit* m_file;
    QSpinBox* m_left;
    QSpinBox* m_top;
    QSpinBox* m_width;
    QSpinBox* m_height;
    QComboBox* m_mode;
    ColorButton* m_key;
    QSpinBox* m_level;
};

// The options of a save format (JPEG quality, TIFF compression and tags,
// PDF document information); formats without options need none.
class SaveOptionsDialog : public QDialog {
    Q_OBJECT
public:
    SaveOptionsDialog(qt::KestrinWidget& view, const QString& format, QWidget* parent = nullptr);
    static bool hasOptions(const QString& format);
    // Puts the options on the control (and remembers them for next time).
    void apply();

private:
    qt::KestrinWidget& m_view;
    QString m_format;
    QSpinBox* m_quality = nullptr;
    QComboBox* m_compression = nullptr;
    QList<QLineEdit*> m_tags;
};

// A printed size, in millimetres, turned into the control's hundredths of
// an inch.
class PrintSizeDialog : public QDialog {
    Q_OBJECT
public:
    PrintSizeDialog(int imageWidth, int imageHeight, QWidget* parent = nullptr);
    int widthHundredths() const;
    int heightHundredths() const;

private:
    QDoubleSpinBox* m_width;
    QDoubleSpinBox* m_height;
};

// Which presentation to convert, into what and where.
class ConvertDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConvertDialog(QWidget* parent = nullptr);
    void setPresentation(const QString& path);
    ConversionRequest request() const;

private:
    void formatChanged();
    void suggestOutput();

    QLineEdit* m_input;
    QComboBox* m_format;
    QComboBox* m_compression;
    QSpinBox* m_dpi;
    QLineEdit* m_output;
};

}  // namespace kestrin::view_app
