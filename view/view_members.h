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
