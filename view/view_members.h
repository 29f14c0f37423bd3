// Members of CKestrinCtrl. Image view: painting, scroll bars and zoom, mouse interaction and selection.
// This fragment is included inside the class body of control/kestrin_ctrl.h;
// the definitions live in this folder.

public:
    // Automation methods.
    void MoveXTo(std::int32_t x);
    std::int32_t GetHorzScrollBarPos();
    std::int32_t GetVertScrollBarPos();
    void SetScrollBarPos(std::int32_t x, std::int32_t y);
    void MoveYTo(std::int32_t y);
    std::int32_t GetCurrentImageHeight();
    std::int32_t GetCurrentImageWidth();
    double GetImageXpos();
    double GetImageYpos();
    double GetMouseXpos();
    double GetMouseYpos();
    std::int32_t GetSelectionHeight();
    std::int32_t GetSelectionLeft();
    std::int32_t GetSelectionTop();
    std::int32_t GetSelectionWidth();
    void MoveTo(std::int32_t x, std::int32_t y);
    void RestoreScrollBarPos();
    void ShiftX(std::int32_t x);
    void ShiftY(std::int32_t y);
    void Zoom();
    void ZoomByOriginal();
    void ZoomToFit();
    void ZoomToFitByHeight();
    void ZoomToFitByWidth();
    void FitToWindow();

    // Internal routines.
    void UpdateScrollBars();
    // Steps of painting: background region, border and image (nothing without an image).
    void PaintImage();
    void ApplyAlignment();
    void PaintBackground();
    void PaintBorder();
    // XOR outline on the window: drawing the same rectangle twice restores it.
    void DrawRubberBand(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void ClassifySelection();

    // Window messages.
    void OnHScroll(ScrollRequest request, int pos) override;
    void OnVScroll(ScrollRequest request, int pos) override;
    void OnMouseWheel(unsigned keys, int delta, Point point) override;
    void OnLButtonDown(unsigned keys, Point point) override;
    void OnLButtonUp(unsigned keys, Point point) override;
    void OnMouseMove(unsigned keys, Point point) override;
    void OnRButtonDown(unsigned keys, Point point) override;

protected:
    void OnDraw(Surface& surface, const RectI& bounds, const RectI& invalid) override;

private:
    // One pass of UpdateScrollBars over the current client size.
    void LayOutScrollBars(WindowHost& window);
    // One scroll message on one bar: the step, then the move to match.
    void ScrollAxis(ScrollBar bar, ScrollRequest request, int thumb);
    // Sets a bar in use to `pos` and moves the image edge to the negated
    // position the bar accepted.
    void ScrollBarTo(ScrollBar bar, std::int32_t pos);
    // The last steps of every zoom operation.
    void EndZoom();
    // The fit zooms' size and scale record for scale s (an image with pixels).
    void ZoomToScale(double scale);
    // The drawn-pixels-per-image-pixel scale in force.
    double ScaleInForce() const;

    friend struct ViewTestAccess;
