/*
 * Asks the system where the running executable lies, builds the data folder candidates from that,
 * and picks a temporary folder; a failed query gives an empty path or a fallback.
 */
#include "platform/ProgramFolders.h"

#include <algorithm>
#include <system_error>

#include "kavrel_config.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kavrel {

std::filesystem::path executableFolder() {
#ifdef _WIN32
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        // A cut-off name returns the full buffer size, so only a smaller length proves it whole:
        // 260 of 260 means retrying with 520.
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    return std::filesystem::path(name).parent_path();
#else
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return program.parent_path();
#endif
}

std::vector<std::filesystem::path> programDataFolders() {
    std::vector<std::filesystem::path> folders;
    const auto add = [&folders](std::filesystem::path folder) {
        if (folder.empty()) return;
        // Normalised before comparing, so "/usr/bin/../share/kavrel" matches "/usr/share/kavrel";
        // this is textual, and symbolic links stay unresolved.
        folder = folder.lexically_normal();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    };
    if (const std::filesystem::path program = executableFolder(); !program.empty()) {
        add(program / config::kDataFolderFromProgram);
        add(program);
    }
    // Added last, and even when the executable's folder is unknown.
    add(std::filesystem::path(config::kInstalledDataFolder));
    return folders;
}

std::filesystem::path temporaryFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    // An error also covers a configured folder that does not exist; the fallback itself is not
    // checked.
    if (error || folder.empty()) {
#ifdef _WIN32
        folder = ".";
#else
        folder = "/tmp";
#endif
    }
    return folder;
}

}  // namespace kavrel
