#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {

// The path a name in UTF-8 stands for: as it is here; on Windows, whose paths are UTF-16, read
// as UTF-8 (a plain std::string would be read in the "C" locale).
inline std::filesystem::path namePath(const std::string& name) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
    return std::filesystem::path(name);
#endif
}

// A path spelled in UTF-8 (as it is here; converted from UTF-16 on Windows).
inline std::string utf8Name(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
#else
    return path.string();
#endif
}

// A fresh folder removed with everything in it when the test ends.
class TempDir {
public:
    TempDir() {
#ifdef _WIN32
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                                    ("kavrel-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) path_ = candidate;
        }
#else
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kavrel-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
#endif
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const {
        return path_ / namePath(name);
    }

private:
    std::filesystem::path path_;
};

// A symbolic link at `link` to `target`; on Windows a file's or a folder's, as the target is
// now (a target not there yet counts as a file). Throws std::system_error when it cannot.
inline void createSymlink(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (std::filesystem::is_directory(target)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot create a symbolic link");
    }
#else
    std::filesystem::create_symlink(target, link);
#endif
}

// Whether the tests can make symbolic links here: always on Linux; on Windows only with the right
// to make them (developer mode), and not under wine, whose links are not made at all.
inline bool symlinksWork() {
#ifdef _WIN32
    static const bool work = [] {
        const std::filesystem::path target =
            std::filesystem::temp_directory_path() /
            ("kavrel-link-probe-" + std::to_string(GetCurrentProcessId()));
        const std::filesystem::path link = target.native() + L"-link";
        std::ofstream(target) << "probe";
        bool made = false;
        try {
            createSymlink(target, link);
            const DWORD attributes = GetFileAttributesW(link.c_str());
            made = attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        } catch (const std::system_error&) {
        }
        DeleteFileW(link.c_str());
        DeleteFileW(target.c_str());
        return made;
    }();
    return work;
#else
    return true;
#endif
}

// Whether the program runs under wine, whose emulation of some Windows calls differs.
inline bool underWine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

using Bytes = std::vector<std::uint8_t>;

inline Bytes randomBytes(std::size_t count, unsigned seed = 1) {
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

inline Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in `folder` that a job keeps to itself while it runs: a temporary output
// (".NAME.kavrel-partial-...") or a file on its way out (".NAME.kavrel-deleting-..."). None may
// outlive a job.
inline std::vector<std::string> privateFilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = utf8Name(entry.path().filename());
        if (name.starts_with(".") && name.find(".kavrel-") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace testing_support
