#include "archive/ArchiveWriter.h"

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

#include "archive/ArchiveFormat.h"
#include "cipher/FileJob.h"
#include "cipher/KeyLength.h"
#include "cipher/KeyStream.h"
#include "cipher/KeyText.h"
#include "platform/CodePage.h"
#include "platform/ProcessedFiles.h"
#include "platform/Quoted.h"

namespace kavrel {
namespace {

// The cipher text of a segment holds the end marker, or ends so that the marker written after
// it completes one early: a reader would end that segment there.
struct MarkerCollision {
    std::string segment;  // which segment, for the message
};

// The last key character is never used, so keys that agree in all the others cipher alike.
std::string effectiveKey(const std::string& keyText) {
    return keyText.substr(0, keyText.size() - 1);
}

// How many key texts of this length cipher differently and change data: every pattern of the
// characters that are used, except all "0".
std::uint64_t distinctUsableKeys(std::int32_t length) {
    const auto usedCharacters = static_cast<unsigned>(length - 1);
    if (usedCharacters >= 63) return std::numeric_limits<std::uint64_t>::max();
    return (std::uint64_t{1} << usedCharacters) - 1;
}

std::string drawUntriedKey(std::int32_t length, const std::set<std::string>& tried) {
    for (;;) {
        std::string key = drawUsableKeyText(length);
        if (!tried.contains(effectiveKey(key))) return key;
    }
}

// Checks that a segment's cipher text followed by the end marker reads back as that segment,
// the marker found exactly where it was written.
class SegmentCheck {
public:
    explicit SegmentCheck(std::string segment) : segment_(std::move(segment)) {}

    void cipherText(std::span<const std::uint8_t> bytes) {
        if (scanner_.scan(bytes)) throw MarkerCollision{segment_};
    }
    void endMarker() {
        if (scanner_.scan(kEndMarker) != kEndMarker.size()) throw MarkerCollision{segment_};
    }

private:
    std::string segment_;
    MarkerScanner scanner_;
};

}  // namespace

ArchiveWriter::ArchiveWriter(std::vector<ArchiveEntry> entries,
                             const std::filesystem::path& archive, std::int32_t keyLength,
                             bool deleteSources)
    : entries_(std::move(entries)), keyLength_(keyLength) {
    if (entries_.size() > kMaxArchiveFiles) {
        throw JobError("an archive holds at most " + std::to_string(kMaxArchiveFiles) + " files; " +
                       std::to_string(entries_.size()) + " were listed");
    }
    for (const ArchiveEntry& entry : entries_) {
        if (entry.name.empty()) {
            throw JobError("the file " + quoteName(entry.source) + " has no name to store");
        }
        if (!isPlainFileName(entry.name)) {
            throw JobError("cannot store the name " + quoteName(entry.name) +
                           ": it must be a plain file name, without a folder");
        }
        std::optional<std::string> stored = toStoredName(entry.name);
        if (!stored) {
            throw JobError("cannot store the name " + quoteName(entry.name) +
                           ": it holds a character that windows-1251, the code page of archived "
                           "names, cannot represent");
        }
        if (!isStorableNameBytes(*stored)) {
            throw JobError("cannot store the name " + quoteName(entry.name) +
                           ": it holds a control character, which no archived name may hold");
        }
        storedNames_.push_back(std::move(*stored));
    }
    // Unpacking writes every file into one folder, where a later file of the same name would
    // replace an earlier one.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (namesOneFile(entries_[j].name, entries_[i].name)) {
                throw JobError("the files " + quoteName(entries_[j].source) + " and " +
                               quoteName(entries_[i].source) + " would be stored under one name, " +
                               quoteName(entries_[i].name) +
                               ", and unpacking would give back only the second");
            }
        }
    }
    checkKeyLength(keyLength_);
    if (deleteSources) {
        for (const ArchiveEntry& entry : entries_) {
            refuseLinkToDelete(entry.source);
            refuseUndeletable(entry.source);
        }
    }
    // Every file must be there to be read, now and should a key be drawn again, before anything
    // is created: a name mistyped is no reason to lose the archive that had the name.
    for (const ArchiveEntry& entry : entries_) {
        if (!namesRegularFile(entry.source)) {
            FileIdentity identity;
            if (identityOf(entry.source, identity)) {
                throw JobError(quoteName(entry.source) +
                               " is not a regular file (a folder, a pipe, a device or a socket "
                               "cannot be packed); nothing was written");
            }
        }
        File::openForReading(entry.source).close();
    }

    // The archive must not replace one of the files it is to hold, and is no more open to others
    // than all of them are.
    std::vector<std::pair<FileIdentity, std::size_t>> sources;
    unsigned permissions = 0777;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        FileIdentity identity;
        if (!identityOf(entries_[i].source, identity)) continue;  // fails when its turn comes
        sources.emplace_back(identity, i);
        permissions &= permissionsOf(entries_[i].source);
    }
    // Kept by the archive and asked again as it takes its name: it holds what it needs.
    std::vector<std::pair<FileIdentity, std::filesystem::path>> packed;
    for (const auto& [identity, index] : sources)
        packed.emplace_back(identity, entries_[index].source);
    auto refuseSource = [packed = std::move(packed),
                         archive = archive](const FileIdentity& archiveIdentity) {
        for (const auto& [identity, source] : packed) {
            if (identity != archiveIdentity) continue;
            throw JobError("the archive " + quoteName(archive) + " is the file to pack " +
                           quoteName(source));
        }
    };
    // Before the archive is created: a lack of memory is then met with nothing written.
    memory_ = std::make_unique<BlockMemory>(kJobMemoryBytes);
    try {
        archive_ = Output::create(archive, {.regularOnly = deleteSources,
                                            .permissions = entries_.empty() ? 0666 : permissions,
                                            .refuseExisting = refuseSource,
                                            .durable = deleteSources});
    } catch (const std::system_error& refusal) {
        if (refusal.code().value() != EEXIST || !deleteSources) throw;
        throw OutputNotRegular(printable(systemSpelling(archive)),
                               "the files to pack, which are to be deleted");
    }
}

void ArchiveWriter::run(JobObserver& observer, const FileStarted& startingFile) {
    keyText_.clear();
    try {
        writeWithKeysDrawn(observer, startingFile);
    } catch (...) {
        rethrowSettled(archive_);
    }
}

void ArchiveWriter::writeWithKeysDrawn(JobObserver& observer, const FileStarted& startingFile) {
    std::set<std::string> failedKeys;
    for (int draw = 1;; ++draw) {
        if (draw > 1) {
            archive_.file().truncateToEmpty();
            archive_.file().seekToStart();
        }
        const std::uint8_t countByte = static_cast<std::uint8_t>(entries_.size() + 1);
        archive_.file().writeAll(std::span(&countByte, 1));
        std::string key = drawUntriedKey(keyLength_, failedKeys);
        try {
            writeArchive(key, observer, startingFile);
            keyText_ = std::move(key);
            return;
        } catch (const MarkerCollision& collision) {
            failedKeys.insert(effectiveKey(key));
            if (draw >= kMaxKeyDraws || failedKeys.size() >= distinctUsableKeys(keyLength_)) {
                throw JobError(
                    "cannot write the archive: with every key text tried, the cipher "
                    "text of " +
                    collision.segment +
                    " holds the end marker \"|end|\", so the archive would not unpack; "
                    "a longer key length gives other key texts");
            }
        }
    }
}

void ArchiveWriter::writeArchive(const std::string& keyText, JobObserver& observer,
                                 const FileStarted& startingFile) {
    const KeyStream key(keyText);
    // A draw after the first reads every file again: it must be the file read the first time,
    // with the same content size.
    const std::vector<FileStamp> earlier = std::exchange(packedStamps_, {});

    for (std::size_t i = 0; i < entries_.size(); ++i) {
        SegmentCheck check("the name " + quoteName(entries_[i].name));
        std::vector<std::uint8_t> segment(storedNames_[i].begin(), storedNames_[i].end());
        key.apply(segment, 0);
        check.cipherText(segment);
        check.endMarker();
        segment.insert(segment.end(), kEndMarker.begin(), kEndMarker.end());
        archive_.file().writeAll(segment);
    }

    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (startingFile) startingFile(i);
        File source = File::openForReading(entries_[i].source);
        const FileStamp stamp = source.stamp();
        if (stamp.identity == archive_.file().identity()) {
            throw JobError("the file to pack " + quoteName(source.path()) + " is the archive");
        }
        if (i < earlier.size() && earlier[i].identity != stamp.identity) {
            throw JobError(quoteName(entries_[i].source) +
                           " was replaced while the archive was written");
        }
        packedStamps_.push_back(stamp);
        SegmentCheck check("the file " + quoteName(entries_[i].source));
        const std::uint64_t packed = transformFile(
            source, key, observer,
            [&](std::span<const std::uint8_t> bytes) {
                check.cipherText(bytes);
                archive_.file().writeAll(bytes);
            },
            archive_.file().writtenBackAsItGoes(), memory_.get());
        if (i < earlier.size() && packed != earlier[i].size) {
            throw JobError(quoteName(entries_[i].source) +
                           " gave other bytes when it was read again (" + std::to_string(packed) +
                           " instead of " + std::to_string(earlier[i].size) +
                           "): it changed while it was packed");
        }
        check.endMarker();
        archive_.file().writeAll(kEndMarker);
        source.close();
    }
}

void ArchiveWriter::finish(bool deleteSources, const std::function<bool()>& stopAsked) {
    try {
        if (keyText_.empty()) throw JobError("the archive is not complete; no file was deleted");
        if (!archive_.commit(deleteSources, stopAsked)) throw JobStopped();
    } catch (...) {
        rethrowSettled(archive_);
    }
    if (!deleteSources) return;
    if (!archive_.isRegular()) {
        throw JobError(quoteName(archive_.path()) +
                       " is not a regular file, which could stand in for the packed files; no "
                       "file was deleted");
    }
    std::vector<std::filesystem::path> paths;
    for (const ArchiveEntry& entry : entries_) {
        refuseLinkToDelete(entry.source);
        paths.push_back(entry.source);
    }
    if (stopAsked && stopAsked()) {
        const std::string shown = systemSpelling(archive_.path());
        throw JobStopped("stopped; " + whatIsLeft(OutputLeft::complete, shown, true) +
                             ", and the packed files were not deleted",
                         OutputLeft::complete, shown);
    }
    // All or none: every file is checked and moved aside before the first one goes.
    removeProcessedFiles(paths, packedStamps_);
}

}  // namespace kavrel
