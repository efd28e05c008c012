// libFuzzer target for ArchiveReader: every input is unpacked as an archive, then what must hold
// whatever the bytes is checked.
//
// An input is one byte n, then n bytes of key text (fewer when the input ends first), then the
// archive. The archive is written to a file in a work folder of this process and unpacked as the
// screens and kavrel-cli unpack one: readNames(), extract() into a folder of its own,
// finish(false). JobError and std::system_error are the expected ways to fail; anything else that
// escapes is a fault, and so is a broken check, reported on standard error before an abort:
//   - the outcome (success or failure, the files and their bytes) is the one the byte-by-byte
//     reference reader of tests/support gives, with the places where this reader is stricter:
//     names that are not plain file names, names too long to keep, names cut short by the end of
//     the archive and names holding a byte no stored name holds (a control character, 98) are
//     refused before anything is created, a file cut short fails the job, and a name the file system cannot take fails
//     with std::system_error when its turn comes (or is refused before anything is created);
//   - nothing was written outside the extraction folder: the work folder holds only the archive,
//     the extraction folder and a decoy file; the extraction folder holds, besides two baits (a
//     symbolic link to the decoy and a subfolder), regular files under the names read and nothing
//     else; the baits and the decoy are as they were;
//   - the archive is unchanged, every descriptor opened was closed again, and progress only moved
//     forward, within the archive's size.
// The reader takes an archive in blocks of kJobBlockSize bytes, far more than an input holds, so
// the search for the end marker across block boundaries is checked on its own: the same bytes
// cut into small pieces must end every segment where the marker first ends.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveReader.h"
#include "cipher/Job.h"
#include "cipher/KeyStream.h"
#include "platform/CodePage.h"
#include "support/ReferenceArchive.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Files = std::map<std::string, Bytes>;

void removeWorkspace();

// Reports a broken check and aborts, which libFuzzer takes for a crash and keeps the input.
[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "archive fuzz: %s\n", what.c_str());
    removeWorkspace();
    std::abort();
}

void require(bool holds, const char* what) {
    if (!holds) fault(what);
}

// The work folder of this process, made once and reused by every input. Between inputs it holds
// the decoy and the extraction folder with its two baits.
struct Workspace {
    fs::path root;
    fs::path archive;           // root/archive.kva
    fs::path decoy;             // root/decoy: an empty file that nothing may write to
    fs::path out;               // root/out: the extraction folder
    std::size_t nameMax = 255;  // the longest file name the extraction folder takes, in bytes
};

Workspace workspace;

constexpr const char* kLinkBait = "link";  // out/link -> ../decoy
constexpr const char* kLinkTarget = "../decoy";
constexpr const char* kFolderBait = "dir";  // out/dir, an empty folder

// Writes a new file in place of any there: truncating one instead would make some file systems
// (ext4) push the old blocks to the disk when it is closed.
void writeWhole(const fs::path& path, std::span<const std::uint8_t> bytes) {
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fault("cannot write " + path.string());
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) fault("cannot write " + path.string());
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    ::close(fd);
}

Bytes readWhole(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) fault("cannot read " + path.string());
    Bytes bytes;
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) fault("cannot read " + path.string());
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    return bytes;
}

std::size_t openDescriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) fault("cannot list /proc/self/fd");
    std::size_t count = 0;
    while (::readdir(folder) != nullptr) ++count;
    ::closedir(folder);
    return count;
}

// Whether the descriptors open are as many as before, within a second: a descriptor may be
// closed by a thread of its own (the blocks of a replaced file are freed in the background).
bool descriptorsBackTo(std::size_t before) {
    for (int wait = 0; wait < 1000; ++wait) {
        if (openDescriptors() == before) return true;
        ::usleep(1000);
    }
    return false;
}

// Where the work folder goes: $TMPDIR when set, else /dev/shm when there is one (thousands of
// files a second are written and removed there, none of which needs to reach a disk), else the
// system's temporary folder.
fs::path workParent() {
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') return tmp;
    if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
    return fs::temp_directory_path();
}

void makeWorkspace() {
    std::string pattern = (workParent() / "kavrel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fault("cannot make a work folder in " + pattern);
    workspace.root = pattern;
    workspace.archive = workspace.root / "archive.kva";
    workspace.decoy = workspace.root / "decoy";
    workspace.out = workspace.root / "out";
    writeWhole(workspace.decoy, {});
    fs::create_directory(workspace.out);
    fs::create_symlink(kLinkTarget, workspace.out / kLinkBait);
    fs::create_directory(workspace.out / kFolderBait);
    if (const long nameMax = ::pathconf(workspace.out.c_str(), _PC_NAME_MAX); nameMax > 0) {
        workspace.nameMax = static_cast<std::size_t>(nameMax);
    }
    std::atexit(removeWorkspace);
}

void removeWorkspace() {
    if (workspace.root.empty()) return;
    std::error_code ignored;
    fs::remove_all(workspace.root, ignored);
    workspace.root.clear();
}

// --- What unpacking must give -------------------------------------------------------------------

struct Outcome {
    bool done = false;
    bool systemError = false;  // the failure was a std::system_error, not a JobError
    Files files;               // the regular files of the extraction folder afterwards
    // A name is too long for the extraction folder: the file system refuses it when its turn
    // comes, unless the reader refuses the archive before it creates anything, which is right too.
    bool nameTooLong = false;
};

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// The outcome worked out with the byte-by-byte reader of tests/support.
Outcome expectedOutcome(const Bytes& archive, const std::string& key) {
    Outcome expected;
    if (archive.empty()) return expected;  // refused: the archive is empty
    const int count = archive[0] - 1;
    if (count <= 0) {
        expected.done = true;
        return expected;
    }
    if (key.empty()) return expected;  // refused: no key text for the names

    const reference::Masks masks(key);
    std::size_t at = 1;
    std::vector<std::string> names;
    bool refused = false;
    for (int i = 0; i < count; ++i) {
        bool closed = false;
        const Bytes read = reference::readSegment(archive, at, masks, closed);
        if (!closed) refused = true;  // the names are cut short
        // The last five bytes read are taken for the marker; a shorter name stays whole.
        const std::size_t length = read.size() >= 5 ? read.size() - 5 : read.size();
        std::string stored(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(length));
        stored.resize(std::min(stored.size(), stored.find('\0')));
        // Only the first kMaxNameBytes bytes of a name are kept while it is read: a longer one is
        // refused unless a zero byte among them ends it.
        if (stored.size() >= kavrel::ArchiveReader::kMaxNameBytes &&
            length > kavrel::ArchiveReader::kMaxNameBytes) {
            refused = true;
        }
        if (!kavrel::isStorableNameBytes(stored)) refused = true;
        std::string name = kavrel::fromStoredName(stored);
        if (!plainName(name)) refused = true;
        // Both baits are refused: one is a symbolic link, the other not a regular file.
        if (name == kLinkBait || name == kFolderBait) refused = true;
        names.push_back(std::move(name));
    }
    if (refused) return expected;
    expected.nameTooLong = std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return name.size() > workspace.nameMax;
    });

    for (const std::string& name : names) {
        if (name.size() > workspace.nameMax) {
            expected.systemError = true;  // the file system takes no such name
            return expected;
        }
        bool closed = false;
        Bytes read = reference::readSegment(archive, at, masks, closed);
        if (!closed) {
            // Cut short: it keeps all that was read, unless a file of this name came out earlier,
            // which the partial file does not replace.
            expected.files.try_emplace(name, std::move(read));
            return expected;
        }
        read.resize(read.size() - kavrel::kEndMarker.size());
        expected.files[name] = std::move(read);
    }
    expected.done = true;
    return expected;
}

// --- Running the reader -------------------------------------------------------------------------

class ProgressCheck : public kavrel::JobObserver {
public:
    explicit ProgressCheck(std::uint64_t size) : size_(size) {}

    void progressed(std::uint64_t position, std::uint64_t size) override {
        require(size == size_, "progress reported against a size other than the archive's");
        require(position > last_, "progress did not move forward");
        require(position <= size_, "progress beyond the end of the archive");
        last_ = position;
    }

private:
    std::uint64_t size_;
    std::uint64_t last_ = 0;
};

struct Run {
    Outcome outcome;
    std::optional<std::vector<std::string>> names;  // when readNames() succeeded
    std::string error;
};

Run unpack(const std::string& key, std::uint64_t size) {
    Run run;
    ProgressCheck observer(size);
    try {
        kavrel::ArchiveReader reader(workspace.archive);
        require(reader.size() == size, "the reader took another size for the archive");
        try {
            reader.readNames(kavrel::KeyStream(key), observer);
            run.names = reader.names();
            reader.extract(workspace.out, observer);
            run.outcome.done = true;
        } catch (...) {
            reader.finish(false);
            throw;
        }
        reader.finish(false);
    } catch (const kavrel::JobError& error) {
        run.error = error.what();
    } catch (const std::system_error& error) {
        run.outcome.systemError = true;
        run.error = error.what();
    }
    return run;
}

// The extraction folder after a run: its regular files with their bytes, once the baits are
// checked to be as they were. Anything else found there is a fault.
Files extracted() {
    Files files;
    for (const fs::directory_entry& entry : fs::directory_iterator(workspace.out)) {
        const std::string name = entry.path().filename().string();
        const fs::file_type type = entry.symlink_status().type();
        if (name == kLinkBait) {
            require(type == fs::file_type::symlink && fs::read_symlink(entry.path()) == kLinkTarget,
                    "the symbolic link bait was changed");
        } else if (name == kFolderBait) {
            require(type == fs::file_type::directory && fs::is_empty(entry.path()),
                    "the folder bait was changed");
        } else {
            if (type != fs::file_type::regular) fault("the extraction left a non-regular " + name);
            files[name] = readWhole(entry.path());
        }
    }
    return files;
}

// Nothing outside the extraction folder was created, changed or removed.
void checkWorkFolder(const Bytes& archive) {
    std::size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(workspace.root)) {
        ++entries;
        const fs::path& path = entry.path();
        if (path != workspace.archive && path != workspace.decoy && path != workspace.out) {
            fault("something was written outside the extraction folder: " + path.string());
        }
    }
    require(entries == 3, "the work folder lost an entry");
    require(fs::is_regular_file(fs::symlink_status(workspace.archive)) &&
                readWhole(workspace.archive) == archive,
            "the archive was changed");
    require(fs::is_regular_file(fs::symlink_status(workspace.decoy)) &&
                fs::file_size(workspace.decoy) == 0,
            "the decoy outside the extraction folder was written to");
    require(fs::is_directory(fs::symlink_status(workspace.out)),
            "the extraction folder is no longer a folder");
}

void checkOutcome(const Run& run, const Outcome& expected, const Bytes& archive,
                  const std::string& key) {
    const Outcome& actual = run.outcome;
    if (actual.done == expected.done && actual.systemError == expected.systemError &&
        actual.files == expected.files) {
        return;
    }
    if (expected.nameTooLong && !actual.done && !actual.systemError && actual.files.empty()) {
        return;
    }
    std::string report = "the outcome differs from the reference reader's\n";
    report += "  key text: " + std::to_string(key.size()) +
              " bytes, archive: " + std::to_string(archive.size()) + " bytes\n";
    report += std::string("  reader: ") + (actual.done ? "done" : "failed") +
              (actual.systemError ? " (system error)" : "") + ", " +
              std::to_string(actual.files.size()) + " files; " + kavrel::printable(run.error) +
              "\n";
    report += std::string("  reference: ") + (expected.done ? "done" : "failed") +
              (expected.systemError ? " (system error)" : "") + ", " +
              std::to_string(expected.files.size()) + " files\n";
    for (const auto& [name, bytes] : actual.files) {
        const auto match = expected.files.find(name);
        std::string note;
        if (match == expected.files.end()) {
            note = " (not expected)";
        } else if (match->second != bytes) {
            note = " (expected other bytes, " + std::to_string(match->second.size()) + ")";
        }
        report += "  '" + kavrel::printable(name) + "': " + std::to_string(bytes.size()) +
                  " bytes" + note + "\n";
    }
    for (const auto& [name, bytes] : expected.files) {
        if (!actual.files.contains(name)) {
            report += "  '" + kavrel::printable(name) + "': missing\n";
        }
    }
    fault(report);
}

void removeExtracted(const Files& files) {
    for (const auto& [name, bytes] : files) {
        if (::unlink((workspace.out / name).c_str()) != 0) fault("cannot remove " + name);
    }
}

// --- The marker search across block boundaries --------------------------------------------------

// Where the first marker that lies wholly in bytes[from, end) ends.
std::optional<std::size_t> firstMarkerEnd(std::span<const std::uint8_t> bytes, std::size_t from) {
    const auto found = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                   kavrel::kEndMarker.begin(), kavrel::kEndMarker.end());
    if (found == bytes.end()) return std::nullopt;
    return static_cast<std::size_t>(found - bytes.begin()) + kavrel::kEndMarker.size();
}

// Goes through `bytes` segment after segment, one scanner per segment as the reader does, shown
// in pieces of 1 to 8 bytes whose sizes come from `pattern`.
void checkMarkerScanner(std::span<const std::uint8_t> bytes,
                        std::span<const std::uint8_t> pattern) {
    std::size_t at = 0;
    std::size_t piece = 0;
    while (at < bytes.size()) {
        const std::size_t segmentStart = at;
        const std::optional<std::size_t> expected = firstMarkerEnd(bytes, at);
        kavrel::MarkerScanner scanner;
        std::optional<std::size_t> found;
        while (!found && at < bytes.size()) {
            const std::size_t size = pattern.empty() ? 1 : pattern[piece % pattern.size()] % 8 + 1;
            ++piece;
            const auto block = bytes.subspan(at, std::min(size, bytes.size() - at));
            if (const std::optional<std::size_t> end = scanner.scan(block)) {
                require(*end <= block.size(), "the marker scanner ended a segment past its block");
                at += *end;
                found = at;
            } else {
                at += block.size();
                // What it remembers are the last bytes of the segment shown so far.
                const auto tail = scanner.tail();
                require(
                    tail.size() <= 4 && tail.size() <= at - segmentStart &&
                        std::equal(tail.begin(), tail.end(),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(at - tail.size())),
                    "the marker scanner remembers other bytes than the last ones shown");
            }
        }
        require(found == expected, "the marker scanner ended a segment elsewhere than the marker");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    makeWorkspace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> input(data, size);
    const std::size_t keyLength = std::min<std::size_t>(input[0], size - 1);
    const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
    const Bytes archive(input.begin() + 1 + static_cast<std::ptrdiff_t>(keyLength), input.end());

    writeWhole(workspace.archive, archive);
    const std::size_t descriptors = openDescriptors();
    Run run = unpack(key, archive.size());
    require(descriptorsBackTo(descriptors), "a descriptor was left open");

    checkWorkFolder(archive);
    run.outcome.files = extracted();
    if (!run.names) {
        require(run.outcome.files.empty(), "files were created although the names were refused");
    } else {
        for (const auto& [name, bytes] : run.outcome.files) {
            if (std::find(run.names->begin(), run.names->end(), name) == run.names->end()) {
                fault("a file was extracted under a name not read: " + kavrel::printable(name));
            }
        }
    }
    checkOutcome(run, expectedOutcome(archive, key), archive, key);
    removeExtracted(run.outcome.files);

    checkMarkerScanner(archive, std::span(input.begin() + 1, keyLength));
    return 0;
}
