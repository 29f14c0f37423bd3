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
    bool ExportPresentation(const std::string& presentationPath, const std::string& outputPath,
                            const std::string& filterName, bool closeAfterExport);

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
    bool AddPageForTiff(const std::string& imagePath);
    bool AddPageForPdf(const std::string& imagePath);

    // The folder the multipage conversions export their slides into.
    std::string PresentationExportFolder() const;

private:
    bool AddPageFile(const std::string& imagePath, bool bilevel);
    bool ConvertToMultipage(const std::string& pptInputPath, const std::string& outputPath, bool pdf);
    void FireProcessing(double current);
public:
