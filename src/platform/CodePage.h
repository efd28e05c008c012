#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class QString;

namespace kavrel {

// Archives store file names in windows-1251, the fixed code page of this build; the file
// system spells them its own way (UTF-8 here). These convert between the two at that boundary.

// The windows-1251 bytes of a file name as the system spells it, or nothing when the name holds
// a character that windows-1251 cannot represent exactly.
std::optional<std::string> toStoredName(std::string_view systemName);

// The system's spelling of a stored name. Every windows-1251 byte has a character, so this
// always succeeds.
std::string fromStoredName(std::string_view storedName);

// Whether two file names, as the system spells them, name one file in a folder: the same bytes
// here; on Windows, whose file names ignore letter case, also names that differ only in case.
bool namesOneFile(std::string_view first, std::string_view second);

// The program holds paths and names as the system spells them in bytes: as they are here, in
// UTF-8 on Windows (whose own spelling is UTF-16). These convert between that spelling and a
// path; a name that is not valid UTF-8 on Windows throws std::system_error.
std::filesystem::path systemPath(std::string_view spelling);
std::string systemSpelling(const std::filesystem::path& path);

// The program's spelling of a path or name typed as text (in a box of the window).
std::string systemSpelling(const QString& text);

}  // namespace kavrel
