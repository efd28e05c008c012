#include "archive/ArchiveReader.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <system_error>

#include "archive/ArchiveFormat.h"
#include "platform/CodePage.h"
#include "platform/ProcessedFiles.h"
#include "platform/Quoted.h"

namespace kavrel {
namespace {

using Sink = std::function<void(std::span<const std::uint8_t>)>;

// Reads one segment the way archives have always been read. The segment runs up to the first
// place where the raw bytes read since it began end in the end marker, cipher text or not, or up
// to the end of the archive. Its bytes are deciphered from key stream position 0 and handed to
// the sink in order, all but the marker. The last four raw bytes are held back until it is known
// that they do not begin the marker, so nothing is written that would have to be taken back.
class SegmentReader {
public:
    SegmentReader(ArchiveInput& input, const KeyStream& key, JobObserver& observer, Sink sink)
        : input_(input), key_(key), observer_(observer), sink_(std::move(sink)) {}

    // Reads to the end of the segment. True when the end marker closed it; false when the archive
    // ended first, the last raw bytes (at most four) still held back.
    bool read() {
        for (;;) {
            const std::span<std::uint8_t> chunk = input_.pending(observer_);
            if (chunk.empty()) return false;
            std::array<std::uint8_t, 4> held{};
            const std::span<const std::uint8_t> tail = scanner_.tail();
            std::copy(tail.begin(), tail.end(), held.begin());
            const std::size_t heldCount = tail.size();

            const std::optional<std::size_t> markerEnd = scanner_.scan(chunk);
            // Counted over the held bytes followed by the chunk: where the data handed over ends.
            const std::size_t dataEnd = markerEnd
                                            ? heldCount + *markerEnd - kEndMarker.size()
                                            : heldCount + chunk.size() - scanner_.tail().size();
            const std::size_t fromHeld = std::min(heldCount, dataEnd);
            release(std::span(held.data(), fromHeld));
            release(chunk.first(dataEnd - fromHeld));
            input_.use(markerEnd ? *markerEnd : chunk.size(), observer_);
            if (markerEnd) return true;
        }
    }

    // Hands over the bytes held back, when the segment ended without its marker.
    void releaseHeld() {
        std::array<std::uint8_t, 4> held{};
        const std::span<const std::uint8_t> tail = scanner_.tail();
        std::copy(tail.begin(), tail.end(), held.begin());
        release(std::span(held.data(), tail.size()));
    }

private:
    void release(std::span<std::uint8_t> raw) {
        if (raw.empty()) return;
        key_.apply(raw, released_);
        sink_(raw);
        released_ += raw.size();
    }

    ArchiveInput& input_;
    const KeyStream& key_;
    JobObserver& observer_;
    Sink sink_;
    MarkerScanner scanner_;
    std::uint64_t released_ = 0;  // the key stream position of the next byte handed over
};

// The first kMaxNameBytes deciphered bytes of a name segment and how long it was.
struct NameBytes {
    std::string kept;
    std::uint64_t length = 0;

    void add(std::span<const std::uint8_t> bytes) {
        const std::size_t room = ArchiveReader::kMaxNameBytes - kept.size();
        const std::size_t taken = std::min(room, bytes.size());
        kept.append(reinterpret_cast<const char*>(bytes.data()), taken);
        length += bytes.size();
    }

    // The stored name: the segment's bytes up to the first zero byte among them. Nothing when
    // that is longer than what was kept.
    std::optional<std::string> name() const {
        const std::string_view bytes(kept);
        const std::size_t zero = bytes.find('\0');
        if (zero != std::string_view::npos) return std::string(bytes.substr(0, zero));
        if (length > bytes.size()) return std::nullopt;
        return std::string(bytes);
    }
};

std::string fileNumber(std::size_t index) { return "file " + std::to_string(index + 1); }

}  // namespace

ArchiveReader::ArchiveReader(const std::filesystem::path& archive)
    : archive_(File::openForReading(archive)),
      archiveStamp_(archive_.stamp()),
      size_(archiveStamp_.size) {
    input_.start(archive_, size_);
}

void ArchiveReader::readNames(const KeyStream& key, JobObserver& observer) {
    key_ = key;
    names_.clear();

    const std::span<std::uint8_t> first = input_.pending(observer);
    if (first.empty()) throw JobError("the archive " + quoteName(archive_.path()) + " is empty");
    const unsigned countByte = first[0];  // the number of files + 1
    input_.use(1, observer);
    const std::size_t count = countByte >= 1 ? countByte - 1 : 0;
    if (count > 0 && key.keyLength() == 0) throw JobError("the key text is empty");

    std::vector<std::optional<std::string>> stored;
    for (std::size_t i = 0; i < count; ++i) {
        NameBytes bytes;
        SegmentReader segment(input_, *key_, observer,
                              [&bytes](std::span<const std::uint8_t> data) { bytes.add(data); });
        if (!segment.read()) {
            throw JobError("the archive was cut short: it ends inside the names of its " +
                           std::to_string(count) + " files (" + fileNumber(i) +
                           "); nothing was extracted");
        }
        stored.push_back(bytes.name());
    }

    for (std::size_t i = 0; i < count; ++i) {
        if (stored[i] && !isStorableNameBytes(*stored[i])) {
            throw JobError("the archive's names come out unreadable (" + fileNumber(i) +
                           " holds a control character): the key text most likely does not fit "
                           "this archive; nothing was extracted");
        }
        std::string name = stored[i] ? fromStoredName(*stored[i]) : std::string();
        if (!isPlainFileName(name)) {
            if (!stored[i]) {
                throw JobError("the archive holds a name longer than " +
                               std::to_string(kMaxNameBytes) + " bytes (" + fileNumber(i) +
                               "); nothing was extracted");
            }
            if (name.empty()) {
                throw JobError("the archive holds an empty name (" + fileNumber(i) +
                               "); nothing was extracted");
            }
            throw JobError("the archive holds the name " + quoteName(name) +
                           ", which is not a plain file name; nothing was extracted");
        }
        if (name.size() > kMaxFileNameBytes) {
            throw JobError("the archive holds a name of " + std::to_string(name.size()) +
                           " bytes (" + fileNumber(i) + "), longer than a file name can be (" +
                           std::to_string(kMaxFileNameBytes) + "); nothing was extracted");
        }
        names_.push_back(std::move(name));
    }
}

void ArchiveReader::extract(const std::filesystem::path& folder, JobObserver& observer,
                            const std::function<bool()>& stopAsked, bool durable) {
    if (!key_) throw JobError("the names of the archive have not been read");
    const auto held = std::make_shared<const Folder>(Folder::open(folder));
    folder_ = held;
    extracted_.clear();
    folded_.clear();

    // Every output is checked before the first one is created. Names come from the archive, so
    // what a message quotes of them is made printable.
    repeatedName_.reset();
    for (std::size_t i = 0; i < names_.size(); ++i) {
        try {
            const std::filesystem::path name = systemPath(names_[i]);
            checkOutputIn(*held, name, outputRule(held->pathOf(name), durable));
        } catch (const std::exception& refusal) {
            throw JobError(printable(refusal.what()) + "; nothing was extracted");
        }
        for (std::size_t j = 0; j < i && !repeatedName_; ++j) {
            if (names_[j] == names_[i]) repeatedName_ = names_[i];
        }
    }

    for (const std::string& name : names_) {
        const std::filesystem::path file = systemPath(name);
        // A name that leads to a file this job extracted under another name (the folder folds
        // them together) would replace that file: it is skipped instead.
        const std::optional<FileIdentity> there = identityIn(*held, file);
        const auto earlier =
            std::find_if(extracted_.begin(), extracted_.end(), [&](const Extracted& done) {
                return there && done.identity == *there && done.name != name;
            });
        std::optional<FoldedNames> folded;
        if (earlier != extracted_.end()) {
            folded = FoldedNames{earlier->name, name};
        } else if (const std::optional<std::filesystem::path> own = otherNameIn(*held, file)) {
            folded = FoldedNames{systemSpelling(*own), name, true};
        }
        if (folded) {
            folded_.push_back(*folded);
            SegmentReader skipped(input_, *key_, observer, [](std::span<const std::uint8_t>) {});
            if (!skipped.read()) {
                throw JobError("the archive was cut short: it ends inside the file " +
                               quoteName(name) + ", before the end marker that closes it");
            }
            continue;
        }

        Output output;
        try {
            output = Output::createIn(held, file, outputRule(held->pathOf(file), durable));
        } catch (const std::exception& failure) {
            throw JobError(printable(failure.what()));
        }
        try {
            SegmentReader segment(
                input_, *key_, observer,
                [&output](std::span<const std::uint8_t> data) { output.file().writeAll(data); });
            bool closed = false;
            try {
                closed = segment.read();
            } catch (const JobStopped&) {
                segment.releaseHeld();  // the output keeps every byte read of it
                throw;
            }
            if (!closed) {
                segment.releaseHeld();
                throw JobError("the archive was cut short: it ends inside the file " +
                               quoteName(name) + ", before the end marker that closes it");
            }
            if (!output.commit(durable, stopAsked)) throw JobStopped();
        } catch (...) {
            rethrowSettled(output);
        }
        extracted_.push_back({name, file, output.identity(), output.durable()});
    }
    // Every file has taken its name: the job is done, and a stop asked now no longer counts.
    JobObserver done;
    trailingBytes_ = !names_.empty() && !input_.pending(done).empty();
    input_.reportProgress(observer);

    // Every name must still lead to the file extracted under it: a folder that folds names
    // together in a way not seen above (or a file replaced meanwhile) is said so too.
    for (std::size_t i = 0; i < extracted_.size(); ++i) {
        const Extracted& done = extracted_[i];
        const bool replacedByRepeat =
            std::any_of(extracted_.begin() + static_cast<std::ptrdiff_t>(i) + 1, extracted_.end(),
                        [&](const Extracted& later) { return later.name == done.name; });
        if (replacedByRepeat) continue;
        const std::optional<FileIdentity> now = identityIn(*held, done.file);
        if (now && *now == done.identity) continue;
        const auto holder =
            std::find_if(extracted_.begin(), extracted_.end(),
                         [&](const Extracted& other) { return now && other.identity == *now; });
        folded_.push_back({holder != extracted_.end() ? holder->name : std::string(), done.name});
    }
    extractedAll_ = true;
}

std::string ArchiveReader::foldedText(const FoldedNames& names) {
    // Appended piece by piece: GCC 12 mistakes a chain of + on these strings for an overlapping
    // copy.
    std::string text;
    if (names.kept.empty()) {
        text.append(quoteName(names.lost));
        text.append(
            " no longer leads to the file extracted under that name (it was replaced or "
            "moved while the archive was unpacked)");
        return text;
    }
    const std::string kept = quoteName(names.kept);
    if (names.wasThere) {
        text.append(quoteName(names.lost)).append(" is another name of ");
        text.append(kept).append(", which the folder held already; it was not written over");
        return text;
    }
    text.append("the archive holds ").append(kept).append(" and ");
    text.append(quoteName(names.lost)).append(", which this folder keeps as one file; ");
    text.append("the folder holds only ").append(kept);
    return text;
}

OutputRule ArchiveReader::outputRule(const std::filesystem::path& output, bool durable) const {
    return {.followLinks = false,
            .regularOnly = true,
            .permissions = archive_.permissions(),
            .refuseExisting =
                [identity = archiveStamp_.identity, output](const FileIdentity& existing) {
                    if (existing == identity) {
                        throw JobError(quoteName(output) + " is the archive itself");
                    }
                },
            .durable = durable};
}

void ArchiveReader::finish(bool deleteArchive, const std::function<bool()>& stopAsked) {
    archive_.close();
    if (!folded_.empty()) {
        throw JobError(foldedText(folded_.front()) + "; the archive was not unpacked as one whole" +
                       (deleteArchive ? " and was not deleted" : ""));
    }
    if (!deleteArchive) return;
    if (!extractedAll_) {
        throw JobError("the archive was not unpacked completely; it was not deleted");
    }
    // A count byte of 0 or 1 announces no file: about one file in 128 that is not an archive at
    // all starts so, and "unpacks" to nothing. It is not taken for an archive to delete.
    if (names_.empty()) {
        throw JobError(
            "the archive gave back no file (it announces none), so it may not be an "
            "archive at all; it was not deleted");
    }
    if (repeatedName_) {
        throw JobError("the archive holds the name " + quoteName(*repeatedName_) +
                       " twice, and only the later file of that name is in the folder; the "
                       "archive was not deleted");
    }
    if (trailingBytes_) {
        throw JobError(
            "bytes follow the last file of the archive (another archive appended to it?) that "
            "unpacking did not read; the archive was not deleted");
    }
    if (stopAsked && stopAsked()) {
        throw JobStopped("stopped once every file was extracted; the archive " +
                             quoteName(archive_.path()) + " was not deleted",
                         OutputLeft::open, {});
    }
    // The files took free names unflushed, with the archive to stay: now that it goes, they
    // must be on stable storage first.
    for (const Extracted& done : extracted_) {
        if (done.durable) continue;
        try {
            flushFileIn(*folder_, done.file);
        } catch (const std::exception& failure) {
            throw JobError(printable(failure.what()) + "; the archive was not deleted");
        }
    }
    removeProcessedFile(archive_.path(), archiveStamp_);
}

}  // namespace kavrel
