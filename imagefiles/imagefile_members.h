// Members of CKestrinCtrl. Image files: loading, saving, TIFF tags, multipage TIFF, thumbnails.
// This fragment is included inside the class body of control/kestrin_ctrl.h;
// the definitions live in this folder.

public:
    // Automation methods.
    bool CreateTiffThumbnail(const std::string& filePath, std::int32_t width, std::int32_t height);
    std::int32_t GetTiffThumbnailCount();
    std::string GetTiffThumbnailName(std::int32_t page);
    bool MoveTiffPage(std::int32_t pageFrom, std::int32_t pageTo);
    bool SaveAsBmp(const std::string& filePath);
    bool SaveAsEmf(const std::string& filePath);
    bool SaveAsGif(const std::string& filePath);
    bool SaveAsJpeg(const std::string& filePath);
    bool SaveAsMultipageTiff();
    bool SaveAsPng(const std::string& filePath);
    bool SaveAsTiff(const std::string& filePath);
    bool SaveAsWmf(const std::string& filePath);
    void SetTiffDateTime(const std::string& dateTime);
    void SetTiffArtist(const std::string& artist);
    void SetTiffDescription(const std::string& description);
    void SetTiffDocumentName(const std::string& documentName);
    void SetTiffEquipMake(const std::string& equipMake);
    void SetTiffEquipModel(const std::string& equipModel);
    void SetTiffHostComputer(const std::string& hostComputer);
    void SetTiffSoftwareUsed(const std::string& softwareUsed);
    void SetTiffCopyright(const std::string& copyright);
    void LoadImage(const std::string& filePath);
    void LoadTiffPage(const std::string& filePath, std::int32_t page);
    void LoadTIF(const std::string& filePath);
    bool ImgToBmp(const std::string& sourcePath, const std::string& destinationPath);
    std::int32_t GetTiffPageCount(const std::string& filePath);
    void SetTiffTitle(const std::string& title);

    // Extension tests on a path: the last "." of the whole path to the end,
    // upper-cased, against the image (or TIFF) extension list.
    static bool HasImageExtension(const std::string& path);
    static bool HasTiffExtension(const std::string& path);

private:
    // Decodes the file into the working image, the history restarted and the
    // view reset; `page` is the 0-based page to make active, or -1.
    void LoadDecoded(const std::string& filePath, int page);

public:
