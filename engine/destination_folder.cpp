/*
 * Offers a download folder and checks a chosen one. GuessDestinationFolder tries the saved
 * setting, a second registry value, then the XDG download folder, and falls back to the home
 * folder. PrepareDestinationFolder creates the folder through CreateDestinationFolder and then
 * probes it for write rights. FolderCheckWarning turns the result into the text the user sees.
 */
#include "engine/destination_folder.h"

#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "platform/folder_handle.h"
#include "platform/settings.h"
#include "platform/system_helpers.h"

namespace {

bool FolderExists(const std::string& aPath)
{
    std::error_code error;
    // An empty path counts as missing. With the error_code overload, a failed check gives false
    // instead of throwing.
    return !aPath.empty() && std::filesystem::is_directory(aPath, error);
}

}  // namespace

std::string GuessDestinationFolder()
{
    const HKEY root = SettingsRootKey.load();
    std::string text = RegReadString(root, kProgramSettingsKey, kDestinationValueName, "");
    if (text.empty()) {
        text = RegReadString(root, "\\Software\\Microsoft\\Internet Explorer", "Download Directory", "");
        if (text.empty())
            text = XdgUserDir("DOWNLOAD");
    }
    // The sub-folder checks are chained: once "/Downloads" is appended, "Descargas" is looked for
    // beneath it. So /h with only /h/Descargas gives /h/Descargas.
    if (!FolderExists(text)) {
        text = GetSpecialFolderPath(CSIDL_PROFILE);
        if (FolderExists(text + "/Downloads"))
            text += "/Downloads";
        if (FolderExists(text + "/Descargas"))
            text += "/Descargas";
    }
    return text;
}

bool CreateDestinationFolder(const std::string& aFolder)
{
    if (IsBlank(aFolder) || !std::filesystem::path(aFolder).is_absolute())
        return false;
    std::error_code error;
    // The result of create_directories is ignored because it is false for a folder that already
    // existed. The is_directory check decides instead.
    std::filesystem::create_directories(aFolder, error);
    return std::filesystem::is_directory(aFolder, error);
}

TFolderCheck PrepareDestinationFolder(const std::string& aFolder)
{
    if (!CreateDestinationFolder(aFolder))
        return TFolderCheck::CannotCreate;

    // Through one handle, so that the probe is created and removed in the
    // folder that was checked, whatever happens to its path meanwhile.
    try {
        const TFolderHandle folder(aFolder);
        std::string name;
        // The probe must be closed before Remove. Any exception from opening, creating or removing
        // lands in the catch below as NoRights.
        UniqueFd probe = folder.CreateUnique("Tmp", name);
        probe.Close();
        folder.Remove(name);
    } catch (const std::exception&) {
        return TFolderCheck::NoRights;
    }
    return TFolderCheck::Usable;
}

const char* FolderCheckWarning(TFolderCheck aCheck)
{
    switch (aCheck) {
    case TFolderCheck::CannotCreate: return kCannotCreateFolderText;
    case TFolderCheck::NoRights: return kNoRightsInFolderText;
    case TFolderCheck::Usable: break;
    }
    return nullptr;
}
