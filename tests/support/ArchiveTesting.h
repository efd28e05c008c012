#pragma once

// What the archive tests share: unpacking into a folder and looking at what came out.

#include <filesystem>
#include <map>
#include <string>

#include "archive/ArchiveReader.h"
#include "support/RecordingObserver.h"
#include "support/TempDir.h"

namespace testing_support {

using Files = std::map<std::string, Bytes>;

// The regular files of a folder (not links to them) and their bytes.
inline Files filesIn(const std::filesystem::path& folder) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.symlink_status().type() == std::filesystem::file_type::regular) {
            files[utf8Name(entry.path().filename())] = readFile(entry.path());
        }
    }
    return files;
}

struct UnpackResult {
    bool done = false;
    std::string error;  // what the failure said
    Files files;        // what the folder holds afterwards
};

// Unpacks the whole archive into `folder` and closes everything; any failure is caught.
inline UnpackResult unpackInto(const std::filesystem::path& archive, const std::string& key,
                               const std::filesystem::path& folder) {
    UnpackResult result;
    RecordingObserver observer;
    try {
        kavrel::ArchiveReader reader(archive);
        reader.readNames(kavrel::KeyStream(key), observer);
        reader.extract(folder, observer);
        reader.finish(false);
        result.done = true;
    } catch (const std::exception& error) {
        result.error = error.what();
    }
    result.files = filesIn(folder);
    return result;
}

}  // namespace testing_support
