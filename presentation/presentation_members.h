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
