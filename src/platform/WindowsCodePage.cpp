// Names on Windows: the program spells them in UTF-8, the system in UTF-16, and archives store
// them in windows-1251. Every conversion goes through the system's own tables, never a best fit:
// a character that windows-1251 lacks makes the name unstorable instead of turning into a
// look-alike or "?".

#include <windows.h>

#include <QString>
#include <cerrno>
#include <system_error>

#include "platform/CodePage.h"

namespace kavrel {
namespace {

constexpr UINT kStoredCodePage = 1251;

// UTF-16 from bytes in `codePage`; nothing when the bytes are not valid there.
std::optional<std::wstring> wideFrom(std::string_view bytes, UINT codePage) {
    if (bytes.empty()) return std::wstring();
    const DWORD flags = MB_ERR_INVALID_CHARS;
    const int size = MultiByteToWideChar(codePage, flags, bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()),
                            wide.data(), size) != size) {
        return std::nullopt;
    }
    return wide;
}

std::string utf8From(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0) throw std::system_error(EILSEQ, std::generic_category(), "cannot spell a name");
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

}  // namespace

std::optional<std::string> toStoredName(std::string_view systemName) {
    const std::optional<std::wstring> wide = wideFrom(systemName, CP_UTF8);
    if (!wide) return std::nullopt;
    if (wide->empty()) return std::string();
    BOOL usedDefault = FALSE;
    const int size =
        WideCharToMultiByte(kStoredCodePage, WC_NO_BEST_FIT_CHARS, wide->data(),
                            static_cast<int>(wide->size()), nullptr, 0, nullptr, &usedDefault);
    if (size <= 0 || usedDefault) return std::nullopt;
    std::string stored(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(kStoredCodePage, WC_NO_BEST_FIT_CHARS, wide->data(),
                            static_cast<int>(wide->size()), stored.data(), size, nullptr,
                            &usedDefault) != size ||
        usedDefault) {
        return std::nullopt;
    }
    // Whatever the conversion did, only a name that comes back as it was is stored.
    if (wideFrom(stored, kStoredCodePage) != wide) return std::nullopt;
    return stored;
}

std::string fromStoredName(std::string_view storedName) {
    const std::optional<std::wstring> wide = wideFrom(storedName, kStoredCodePage);
    if (wide) return utf8From(*wide);
    // A byte that windows-1251 leaves undefined: each byte on its own, such a byte as the
    // replacement character.
    std::wstring each;
    for (const char byte : storedName) {
        const std::optional<std::wstring> one =
            wideFrom(std::string_view(&byte, 1), kStoredCodePage);
        each += one ? *one : std::wstring(1, L'\uFFFD');
    }
    return utf8From(each);
}

bool namesOneFile(std::string_view first, std::string_view second) {
    // The file system compares names by its own upper-case table, as CompareStringOrdinal does
    // when it ignores case.
    const std::optional<std::wstring> a = wideFrom(first, CP_UTF8);
    const std::optional<std::wstring> b = wideFrom(second, CP_UTF8);
    if (!a || !b) return first == second;
    return CompareStringOrdinal(a->data(), static_cast<int>(a->size()), b->data(),
                                static_cast<int>(b->size()), TRUE) == CSTR_EQUAL;
}

std::filesystem::path systemPath(std::string_view spelling) {
    const std::optional<std::wstring> wide = wideFrom(spelling, CP_UTF8);
    if (!wide) {
        throw std::system_error(EILSEQ, std::generic_category(),
                                "the name '" + std::string(spelling) + "' is not valid UTF-8");
    }
    return std::filesystem::path(*wide);
}

std::string systemSpelling(const std::filesystem::path& path) { return utf8From(path.native()); }

std::string systemSpelling(const QString& text) { return text.toStdString(); }

}  // namespace kavrel
