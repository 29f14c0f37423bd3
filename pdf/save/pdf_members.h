// Members of CKestrinCtrl. PDF output: the save operations and the document information texts.
// This fragment is included inside the class body of control/kestrin_ctrl.h;
// the definitions live in this folder.

public:
    // Automation methods.
    bool SaveAsMultipagePdf();
    bool SaveAsPdf(const std::string& filePath);
    void SetPdfAuthor(const std::string& author);
    void SetPdfCreator(const std::string& creator);
    void SetPdfDateTime(const std::string& dateTime);
    void SetPdfKeyword(const std::string& keyword);
    void SetPdfProducer(const std::string& producer);
    void SetPdfSubject(const std::string& subject);
    void SetPdfTitle(const std::string& title);

    // Not an automation member: where the PDF converter's progress lines go
    // ("Opended Image!", "Writing PDF Header.", ..., each with its newline).
    // Without a sink (the default) they go nowhere.
    void SetPdfProgressSink(std::function<void(std::string_view)> sink) { m_pdfProgress = std::move(sink); }

private:
    // Converts a TIFF into a PDF with the seven information texts, all
    // present; true when the PDF exists afterwards.
    bool ConvertWithDocumentTexts(const std::string& tiffPath, const std::string& pdfPath);

public:
