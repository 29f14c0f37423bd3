// Members of CKestrinCtrl. Presentation conversion: the automation driver, slide export, folder listing, multipage conversion.
// This fragment is included inside the class body of control/kestrin_ctrl.h;
// the definitions live in this folder.

public:
    // Automation methods.
    bool ConvertToJPG(const std::string& pptInputPath, const std::string& jPGOutputPath);
    std::int32_t GetImgCountFromFolder(const std::string& folderPath, const std::string& imgType);
    std::string GetImgNameFromFolder(const std::string& folderPath, const std::string& imgType, std::int32_t pptPage);
    bool ConvertToMultipageTIF(const std::string& pptInputPath, const std::string& tIFOutputPath);
    bool ConvertToBMP(const std::string& pptInputPath, const std::string& bMPOutputPath);
    bool ConvertToMultipagePDF(const std::string& pptInputPath, const std::string& pDFOutputPath);
    bool ConvertToGIF(const std::string& pptInputPath, const std::string& gIFOutputPath);
    bool ConvertToEMF(const std::string& pptInputPath, const std::string& eMFOutputPath);
    bool ConvertToWMF(const std::string& pptInputPath, const std::string& wMFOutputPath);
    bool ConvertToPNG(const std::string& pptInputPath, const std::string& pNGOutputPath);
    bool ConvertToTIF(const std::string& pptInputPath, const std::string& tIFOutputPath);

    // The one export sequence behind every ConvertTo... method: has the
    // presentation application open `presentationPath` and write every slide
    // into the folder `outputPath` through `filterName` ("jpg", "bmp", "gif",
    // "emf", "wmf", "png", "tif"), closing it afterwards when
    // `closeAfterExport`. FALSE (after the message box) when the application
    // cannot be created; its own failures throw AutomationError.
    // With `rasterFolder`, every slide is also exported as PNG into that
    // folder at the same pixel size before the presentation is closed: the
    // office's own drawing of the slide, which the multipage conversions
    // make their pages from.
    bool ExportPresentation(const std::string& presentationPath, const std::string& outputPath,
                            const std::string& filterName, bool closeAfterExport,
                            const std::string& rasterFolder = {});

    // The office's own PDF export of a presentation (text stays text), into
    // `pdfPath` as given. FALSE when the application cannot be created; its
    // failures throw AutomationError. Not an automation member.
    bool ExportPresentationPdf(const std::string& presentationPath, const std::string& pdfPath);

    // Closes the presentation the latest export left open in the
    // application (exports other than EMF leave it open), so a host that
    // converts many presentations does not keep them all. Not an automation
    // member; failures of the application are ignored.
    void CloseExportedPresentation();

    // The resolution of the slide images that exports make from now on, in
    // dots per inch (96 unless set). Not an automation member.
    void SetExportResolution(double dpi) { m_exportDpi = dpi > 0 ? dpi : 96.0; }
    double ExportResolution() const { return m_exportDpi; }

    // What the latest multipage conversion did: the slides the export made,
    // the pages written, and the slide files that could not be drawn.
    struct ConversionReport {
        std::int32_t slides = 0;
        std::int32_t pages = 0;
        std::vector<std::string> undrawn;
    };
    const ConversionReport& LastConversion() const { return m_lastConversion; }

    // One folder of the image listing: counts the files of the listing type
    // in `folderPath` and, depth-first, in its subfolders, and records the
    // path of the file at the listing target position.
    void ScanImageFolder(const std::string& folderPath);

    // Begin a multipage output at `outputPath` + ".tif" / ".pdf": the page
    // folder emptied, the writer's temporary files removed, the page list
    // cleared.
    void StartMultipageTiff(const std::string& outputPath);
    void StartMultipagePdf(const std::string& outputPath);
    // Make one page file in the page folder from an image file and append it
    // to the page list; TIFF pages are bilevel when XTiffCompression is.
    // With `drawingPath`, the page is made from that picture of the same
    // slide instead (the office's own drawing of an exported slide).
    bool AddPageForTiff(const std::string& imagePath, const std::string& drawingPath = {});
    bool AddPageForPdf(const std::string& imagePath, const std::string& drawingPath = {});

    // The folder the multipage conversions export their slides into.
    std::string PresentationExportFolder() const;

    // The folder the slides' own drawings go into during a multipage
    // conversion.
    std::string PresentationRasterFolder() const;

private:
    bool AddPageFile(const std::string& imagePath, bool bilevel, const std::string& drawingPath = {});
    bool ConvertToMultipage(const std::string& pptInputPath, const std::string& outputPath, bool pdf);
    void FireProcessing(double current);
    bool ConnectPresentationApplication();

    double m_exportDpi = 96.0;
    ConversionReport m_lastConversion;
public:
