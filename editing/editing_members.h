// Members of CKestrinCtrl. Image editing: the working image and its undo history, geometric and colour edits, text, overlays, pixel queries and the clipboard.
// This fragment is included inside the class body of control/kestrin_ctrl.h;
// the definitions live in this folder.

public:
    // Automation methods.
    void ClearImage();
    void CopySelectionToClipboard();
    void CopyToClipboard();
    void Crop(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    void DrawFillOutlineText(std::int32_t x, std::int32_t y, const std::string& text, std::int32_t fillColor);
    void DrawImage(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, std::int32_t transparency);
    void DrawOutlineText(std::int32_t x, std::int32_t y, const std::string& text);
    void DrawShadowText(std::int32_t x, std::int32_t y, const std::string& text, std::int32_t shadowColor);
    void DrawText(std::int16_t x, std::int16_t y, const std::string& text);
    void DrawTransparencyImage(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, std::int32_t transparencyColor, std::int32_t transparencyLevel);
    void DrawWaterMarkImage(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    void DrawWaterMarkText(std::int32_t x, std::int32_t y, const std::string& text);
    void Flip(bool vertically);
    std::int32_t GetHeight();
    std::int32_t GetPixelBlue(std::int32_t x, std::int32_t y);
    std::int32_t GetPixelColor(std::int32_t x, std::int32_t y);
    std::int32_t GetPixelGreen(std::int32_t x, std::int32_t y);
    std::int32_t GetPixelRed(std::int32_t x, std::int32_t y);
    std::string GetTextFont(std::int16_t index);
    std::int32_t GetTextFontCount();
    std::int32_t GetUndo();
    std::int32_t GetWidth();
    void Invert();
    void Recolor(std::int32_t originalColor, std::int32_t newColor);
    void Resize(std::int32_t newWidth, std::int32_t newHeight);
    void Rotate180();
    void Rotate270();
    void Rotate90();
    void SetBlue(std::int16_t blue);
    void SetContrast(double contrast);
    void SetGamma(double gamma);
    void SetGreen(std::int16_t green);
    void SetLightness(double lightness);
    void SetRed(std::int16_t red);
    void SetSaturation(double saturation);
    void SetThreshold(double threshold);
    void Undo();
    void ImgToBlackWhite();
    void ImgToGrayScaled();

    // The working image and its undo history.
    void CommitEdit();
    void PushUndoSnapshot();
    void ClearUndoHistory();
    void SetUndoBase();
    bool CanDrawOnImage() const;
    // The drawing-target rule: the working image itself when a drawing
    // surface can be opened on it, otherwise a 24-bit copy that the caller
    // draws on and hands to ReplaceWorkingImage. Null when there is no image.
    imaging::Bitmap* BeginDrawing(std::unique_ptr<imaging::Bitmap>& copy);
    void EndDrawing(std::unique_ptr<imaging::Bitmap>& copy);
    // A snapshot of the whole working image in its own format; an empty
    // image (or a copy that failed) gives an empty snapshot.
    static std::unique_ptr<imaging::Bitmap> Snapshot(const imaging::Bitmap& image);

private:
    // The attribute redraw of the colour adjustments: the working image drawn
    // through `adjustment` (an imaging::ColorAdjustment) onto the drawing
    // target, then CommitEdit. With `channelRule` the formats without a
    // separate colour channel to adjust (empty, 1-bit, 4-bit, 16-bit grey)
    // are left alone, and 8-bit indexed and 16-bit ARGB 1555 images become
    // 24-bit; otherwise the drawing-target rule applies.
    template <typename Adjustment>
    void RedrawAdjusted(const Adjustment& adjustment, bool channelRule);
    // The common steps of the three overlays: checks, decoding, the drawing
    // target, drawing the overlay scaled into the rectangle through
    // `adjustment` (null for none), CommitEdit.
    template <typename Adjustment>
    void DrawOverlay(const std::string& filePath, std::int32_t left, std::int32_t top, std::int32_t width,
                     std::int32_t height, const Adjustment* adjustment);

public:
