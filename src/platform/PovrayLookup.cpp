#include "PovrayLookup.h"

#include "ProcessStart.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

std::string withoutTrailingSeparators(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The folder above the first `bin` folder of PATH that holds an executable povray; a povray in a folder
// of another name is passed over, since the program starts it as <folder>/bin/povray.
std::string povrayFolderOnPath() {
    for (const std::string &entry : pathFolders()) {
        std::filesystem::path folder = std::filesystem::path(entry).lexically_normal();
        if (!folder.has_filename())
            folder = folder.parent_path();
        if (folder.filename() != "bin" || !isExecutableFile((folder / "povray").string()))
            continue;
        return folder.parent_path().string();
    }
    return {};
}

} // namespace

bool lookupPovrayHome(char *buffer, std::size_t bufferSize, std::size_t *byteCount) {
    if (buffer == nullptr || bufferSize == 0)
        return false;
    buffer[0] = '\0';

    const char *home = std::getenv("POVRAY_HOME");
    const std::string folder =
        home != nullptr && *home != '\0' ? withoutTrailingSeparators(home) : povrayFolderOnPath();
    if (folder.empty())
        return false;

    // Like a registry value too large for its buffer, a folder that does not fit is refused whole rather
    // than cut: a shortened path would name another folder.
    const std::size_t needed = folder.size() + 1;
    if (byteCount != nullptr)
        *byteCount = needed;
    if (needed > bufferSize)
        return false;
    std::memcpy(buffer, folder.c_str(), needed);
    return true;
}
