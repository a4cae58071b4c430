/*
 * Builds the numbered key names of the info file. It also maps a name ending in the rename
 * extension to the final name the file is renamed to.
 */
#include "engine/info_file_format.h"

std::string FileKey(std::size_t aNumber)
{
    return "File" + std::to_string(aNumber);
}

std::string MirrorKey(std::size_t aNumber)
{
    return kMirrorKeyPrefix + std::to_string(aNumber);
}

std::string FinalPathOf(std::string_view aName)
{
    const std::string_view extension = kRenameExtension;
    // "dir/a.bin" plus the extension gives "dir/a.bin". The extension alone, or ".." plus it,
    // comes back unchanged.
    if (!aName.ends_with(extension))
        return std::string(aName);
    const std::string_view shorter = aName.substr(0, aName.size() - extension.size());
    const std::size_t slash = shorter.find_last_of('/');
    const std::string_view component = slash == std::string_view::npos ? shorter : shorter.substr(slash + 1);
    // Nothing, the folder itself or its parent: no file could take that name.
    if (component.empty() || component == "." || component == "..")
        return std::string(aName);
    return std::string(shorter);
}
