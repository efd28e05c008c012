#pragma once

#include <filesystem>
#include <vector>

namespace kavrel {

// Where the running program and the data files that come with it are.

// The folder that holds the running program's executable; empty when the system cannot say.
std::filesystem::path executableFolder();

// The folders that may hold the program's data files, most specific first:
// - the data folder as seen from the executable's folder ("../share/kavrel"), so that an
//   installed copy moved elsewhere as a whole (prefix/bin, prefix/share/kavrel) finds its data;
// - the executable's own folder, where the build puts the data file and where a Windows
//   installation keeps everything;
// - the data folder that the build was configured to install into.
// Folders that do not exist are listed all the same; duplicates are left out.
std::vector<std::filesystem::path> programDataFolders();

// The user's folder for temporary files (TMPDIR, TEMP, TMP, else the system's).
std::filesystem::path temporaryFolder();

}  // namespace kavrel
