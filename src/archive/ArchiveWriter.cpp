#include "archive/ArchiveWriter.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "archive/ArchiveFormat.h"
#include "cipher/FileJob.h"
#include "cipher/KeyLength.h"
#include "cipher/KeyStream.h"
#include "cipher/KeyText.h"
#include "platform/CodePage.h"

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
                             const std::filesystem::path& archive, std::int32_t keyLength)
    : entries_(std::move(entries)), keyLength_(keyLength) {
    if (entries_.size() > kMaxArchiveFiles) {
        throw JobError("an archive holds at most " + std::to_string(kMaxArchiveFiles) + " files; " +
                       std::to_string(entries_.size()) + " were listed");
    }
    for (const ArchiveEntry& entry : entries_) {
        if (entry.name.empty()) {
            throw JobError("the file '" + entry.source.string() + "' has no name to store");
        }
        if (!isPlainFileName(entry.name)) {
            throw JobError("cannot store the name '" + printable(entry.name) +
                           "': it must be a plain file name, without a folder");
        }
        std::optional<std::string> stored = toStoredName(entry.name);
        if (!stored) {
            throw JobError("cannot store the name '" + printable(entry.name) +
                           "': it holds a character that windows-1251, the code page of archived "
                           "names, cannot represent");
        }
        storedNames_.push_back(std::move(*stored));
    }
    checkKeyLength(keyLength_);

    // The archive must not replace one of the files it is to hold.
    std::vector<FileIdentity> sources;
    for (const ArchiveEntry& entry : entries_) {
        FileIdentity identity;
        if (identityOf(entry.source, identity)) sources.push_back(identity);
    }
    auto refuseSource = [&](const FileIdentity& archiveIdentity) {
        const auto same = std::find(sources.begin(), sources.end(), archiveIdentity);
        if (same == sources.end()) return;
        const ArchiveEntry& entry = entries_[static_cast<std::size_t>(same - sources.begin())];
        throw JobError("the archive '" + archive.string() + "' is the file to pack '" +
                       entry.source.string() + "'");
    };
    if (FileIdentity existing; identityOf(archive, existing)) refuseSource(existing);
    archive_ = File::openOutput(archive);
    refuseSource(archive_.identity());  // in case it appeared meanwhile; still untouched
    archive_.truncateToEmpty();
}

void ArchiveWriter::run(JobObserver& observer, const FileStarted& startingFile) {
    keyText_.clear();
    std::set<std::string> failedKeys;
    for (int draw = 1;; ++draw) {
        if (draw > 1) {
            archive_.truncateToEmpty();
            archive_.seekToStart();
        }
        const std::uint8_t countByte = static_cast<std::uint8_t>(entries_.size() + 1);
        archive_.writeAll(std::span(&countByte, 1));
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

    for (std::size_t i = 0; i < entries_.size(); ++i) {
        SegmentCheck check("the name '" + printable(entries_[i].name) + "'");
        std::vector<std::uint8_t> segment(storedNames_[i].begin(), storedNames_[i].end());
        key.apply(segment, 0);
        check.cipherText(segment);
        check.endMarker();
        segment.insert(segment.end(), kEndMarker.begin(), kEndMarker.end());
        archive_.writeAll(segment);
    }

    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (startingFile) startingFile(i);
        File source = File::openExisting(entries_[i].source);
        refuseSameFile(source, archive_, "the file to pack");
        SegmentCheck check("the file '" + printable(entries_[i].source.string()) + "'");
        transformFile(source, key, observer, [&](std::span<const std::uint8_t> bytes) {
            check.cipherText(bytes);
            archive_.writeAll(bytes);
        });
        check.endMarker();
        archive_.writeAll(kEndMarker);
        source.close();
    }
}

void ArchiveWriter::finish(bool deleteSources) {
    if (deleteSources && keyText_.empty()) {
        throw JobError("the archive is not complete; no file was deleted");
    }
    if (deleteSources) archive_.makeDurable();
    archive_.close();
    if (!deleteSources) return;
    std::vector<std::filesystem::path> deleted;
    for (const ArchiveEntry& entry : entries_) {
        if (std::find(deleted.begin(), deleted.end(), entry.source) != deleted.end()) continue;
        removeFile(entry.source);
        deleted.push_back(entry.source);
    }
}

}  // namespace kavrel
