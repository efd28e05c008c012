// The archive decryption screen, and a round trip through both archive screens.

#include "ArchiveScreenFixture.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveWriter.h"
#include "platform/CodePage.h"
#include "support/ReferenceArchive.h"

namespace kavrel::testing_screens {
namespace {

using testing_support::filesIn;
using testing_support::randomBytes;
using testing_support::readFile;

class ArchiveDecryption : public ArchiveScreenTest {
protected:
    void SetUp() override {
        ArchiveScreenTest::SetUp();
        std::filesystem::create_directory(extracted());
    }

    std::filesystem::path extracted() const { return work / "извлечено"; }

    // Writes the files into `sources()` and packs them, in this order, into work/архив with the
    // engine alone; returns the key text.
    std::string packed(const std::vector<std::pair<std::string, Bytes>>& files,
                       std::int32_t keyLength = 6) const {
        std::vector<ArchiveEntry> entries;
        for (const auto& [name, content] : files) {
            entries.push_back({name, sources() / testing_support::namePath(name)});
            testing_support::writeFile(sources() / testing_support::namePath(name), content);
        }
        ArchiveWriter writer(entries, archive(), keyLength);
        JobObserver quiet;
        writer.run(quiet);
        writer.finish(false);
        return writer.keyText();
    }

    std::filesystem::path archive() const { return work / "архив"; }

    // Clicks "Расшифровать"; the job runs to its end inside the click.
    static void unpack() { click(Form11, "Button3"); }

    // An archive that did not unpack as one whole is kept: bytes after its last file (another
    // archive appended, unseen) take the failure path; a name held twice does when the archive
    // is to be deleted. The files that came out stay.
    void expectKeptAfterFailure(const Bytes& content, bool ticked) {
        testing_support::writeFile(archive(), content);
        openDecryptionScreen();
        fillDecryptionScreen(archive(), extracted(), "1101");
        if (ticked) click(Form11, "CheckBox1");
        unpack();
        EXPECT_EQ(visibilityOf(Form11, decryptionFailed()), decryptionFailed());
        EXPECT_EQ(readFile(archive()), content);
        EXPECT_FALSE(filesIn(extracted()).empty());
        EXPECT_TRUE(reported.empty());
    }
};

TEST_F(ArchiveDecryption, RoundTripThroughBothScreensWithTheKeyFromTheClipboard) {
    const Files files = {{"отчёт за май.txt", randomBytes(3 * kJobBlockSize + 17, 1)},
                         {"пустой", {}},
                         {"Ёлка № 2", randomBytes(5000, 2)}};
    std::vector<std::filesystem::path> listed;
    for (const auto& [name, content] : files) listed.push_back(sourceFile(name.c_str(), content));
    QString clipboard;
    visit(Form10, [&] {
        fillEncryptionScreen(listed, work.path(), text("архив"));
        click(Form10, "Button1");
        EXPECT_EQ(visibilityOf(Form10, encryptionSucceeded()), encryptionSucceeded());
        clipboard = copyKey();
        click(Form10, "Button3");
    });
    EXPECT_TRUE(QRegularExpression("^[01]{6}$").match(clipboard).hasMatch());
    EXPECT_EQ(filesIn(sources()), files);  // nothing deleted

    openDecryptionScreen();
    EXPECT_EQ(visibilityOf(Form11, decryptionIdle()), decryptionIdle());
    fillDecryptionScreen(archive(), extracted(), clipboard);
    type(Form11, "Edit6", pathText(extracted()));  // typed without its final separator
    std::vector<int> bar;
    Visibility whileRunning;
    QObject::connect(control<QProgressBar>(Form11, "ProgressBar1"), &QProgressBar::valueChanged,
                     [&](int value) {
                         bar.push_back(value);
                         if (whileRunning.empty()) {
                             whileRunning = visibilityOf(Form11, decryptionRunning());
                         }
                     });
    unpack();
    EXPECT_EQ(control<QLineEdit>(Form11, "Edit6")->text(),
              pathText(extracted()) + folderSeparator());
    EXPECT_EQ(visibilityOf(Form11, decryptionIdle()), decryptionIdle());  // succeeded is idle
    EXPECT_EQ(whileRunning, decryptionRunning());
    EXPECT_EQ(filesIn(extracted()), files);
    EXPECT_TRUE(std::filesystem::exists(archive()));
    // Progress over the whole archive, through both passes, up to 100 at its end.
    ASSERT_FALSE(bar.empty());
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    EXPECT_EQ(bar.back(), 100);

    // Succeeded is idle: the next job starts at once, here from the menu.
    std::filesystem::remove_all(extracted());
    std::filesystem::create_directory(extracted());
    choose(Form11, "MenuItem8");
    EXPECT_EQ(filesIn(extracted()), files);
    EXPECT_TRUE(reported.empty());
}

TEST_F(ArchiveDecryption, LongKeyTextsComeThroughTheKeyDisplayAndTheKeyBoxWhole) {
    const Bytes content = randomBytes(20000, 3);
    const std::filesystem::path source = sourceFile("длинный ключ", content);
    QString clipboard;
    visit(Form10, [&] {
        fillEncryptionScreen({source}, work.path(), text("архив"), "40000");
        click(Form10, "Button1");
        clipboard = copyKey();
        click(Form10, "Button3");
    });
    EXPECT_EQ(clipboard.size(), 40000);  // more than a line box holds unless told otherwise

    openDecryptionScreen();
    fillDecryptionScreen(archive(), extracted(), QString());
    auto* keyBox = control<QLineEdit>(Form11, "Edit3");
    keyBox->insert(clipboard);  // pasted
    unpack();
    EXPECT_EQ(filesIn(extracted()), (Files{{"длинный ключ", content}}));
}

struct FolderCase {
    const char* label;
    const char* typed;
    std::optional<const char*> chosen;
    const char* expected;
};

void PrintTo(const FolderCase& folderCase, std::ostream* out) { *out << folderCase.label; }

class ArchiveDecryptionFolder : public ArchiveDecryption,
                                public ::testing::WithParamInterface<FolderCase> {};

TEST_P(ArchiveDecryptionFolder, ButtonAppendsTheSeparatorWhetherOrNotAFolderWasChosen) {
    const FolderCase& folderCase = GetParam();
    // The folders of the table in the system's own separators, as typed and chosen there.
    const auto native = [](const char* folder) { return QDir::toNativeSeparators(text(folder)); };
    openDecryptionScreen();
    type(Form11, "Edit6", native(folderCase.typed));
    seams().selectFolder = [&](QWidget*) {
        return folderCase.chosen ? std::optional<QString>(native(*folderCase.chosen))
                                 : std::optional<QString>();
    };
    click(Form11, "BitBtn1");
    EXPECT_EQ(control<QLineEdit>(Form11, "Edit6")->text(), native(folderCase.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveDecryptionFolder,
    ::testing::Values(FolderCase{"Chosen", "", "/дом/папка", "/дом/папка/"},
                      FolderCase{"ChosenWithItsSeparator", "/x", "/", "/"},
                      FolderCase{"CancelledOnATypedFolder", "/дом/папка", std::nullopt,
                                 "/дом/папка/"},
                      FolderCase{"CancelledOnAFolderWithItsSeparator", "/x/", std::nullopt, "/x/"},
                      FolderCase{"CancelledOnAnEmptyBox", "", std::nullopt, ""}),
    caseLabel);

class ArchiveDecryptionStop : public ArchiveDecryption,
                              public ::testing::WithParamInterface<StopCase> {};

TEST_P(ArchiveDecryptionStop, DuringTheSecondFileKeepsTheFirstAndTheArchive) {
    const Bytes first = randomBytes(1000, 3), second = randomBytes(3 * kJobBlockSize, 4);
    const std::string key = packed({{"первый", first}, {"второй", second}});
    const Bytes archiveBefore = readFile(archive());
    openDecryptionScreen();
    fillDecryptionScreen(archive(), extracted(), QString::fromStdString(key));
    click(Form11, "CheckBox1");  // delete the archive afterwards
    // The first block read holds the names, the whole first file and the start of the second.
    Visibility whileRunning;
    onProgress(
        Form11, [](int) { return true; },
        [&] {
            whileRunning = visibilityOf(Form11, decryptionRunning());
            GetParam().stop();
        });
    unpack();
    EXPECT_EQ(whileRunning, decryptionRunning());
    EXPECT_EQ(visibilityOf(Form11, decryptionFailed()), decryptionFailed());
    EXPECT_EQ(readFile(archive()), archiveBefore);
    const Files out = filesIn(extracted());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.at("первый"), first);
    const Bytes& part = out.at("второй");
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), second.size());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), second.begin()));
    EXPECT_TRUE(reported.empty());
}

INSTANTIATE_TEST_SUITE_P(ByButtonAndMenu, ArchiveDecryptionStop,
                         ::testing::Values(StopCase{"StopButton", [] { click(Form11, "BitBtn5"); }},
                                           StopCase{"StopMenuItem",
                                                    [] { choose(Form11, "MenuItem9"); }}),
                         caseLabel);

class ArchiveDecryptionDelete : public ArchiveDecryption,
                                public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(ArchiveDecryptionDelete, TheBoxIsReadOnceEveryFileIsOut) {
    const DeleteCase& deleteCase = GetParam();
    const Files files = {{"а", randomBytes(2 * kJobBlockSize, 5)}, {"б", {'x'}}};
    const std::string key = packed({files.begin(), files.end()});
    openDecryptionScreen();
    fillDecryptionScreen(archive(), extracted(), QString::fromStdString(key));
    if (deleteCase.tickedBefore) choose(Form11, "MenuItem6");
    if (deleteCase.clickedDuringJob) {
        onProgress(
            Form11, [](int) { return true; }, [] { click(Form11, "CheckBox1"); });
    }
    unpack();
    EXPECT_EQ(visibilityOf(Form11, decryptionIdle()), decryptionIdle());
    EXPECT_EQ(std::filesystem::exists(archive()), !deleteCase.deleted);
    EXPECT_EQ(filesIn(extracted()), files);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveDecryptionDelete, ::testing::ValuesIn(kDeleteCases),
                         caseLabel);

// A key text of the right length that differs from the right one in a character the cipher
// uses, chosen so that the names still come out as plain file names (another key could turn a
// name into one that no file can have, which fails the job).
std::string wrongKeyKeepingNamesPlain(const std::string& key,
                                      const std::vector<std::string>& names) {
    const KeyStream right(key);
    for (std::size_t at = 0; at + 1 < key.size(); ++at) {  // the last character is never used
        std::string wrong = key;
        wrong[at] = key[at] == '0' ? '1' : '0';
        bool plain = true;
        for (const std::string& name : names) {
            std::string stored = *toStoredName(name);
            std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(stored.data()),
                                          stored.size());
            right.apply(bytes, 0);
            KeyStream(wrong).apply(bytes, 0);
            plain = plain && isPlainFileName(fromStoredName(stored));
        }
        if (plain) return wrong;
    }
    ADD_FAILURE() << "no wrong key keeps the names plain";
    return key;
}

TEST_F(ArchiveDecryption, AWrongKeyOfTheRightLengthCompletesWithoutAMessage) {
    const Files files = {{"письмо.txt", randomBytes(10000, 7)}, {"фото.jpg", randomBytes(300, 8)}};
    const std::string key = packed({files.begin(), files.end()}, 12);
    const std::string wrong = wrongKeyKeepingNamesPlain(key, {"письмо.txt", "фото.jpg"});
    ASSERT_EQ(wrong.size(), key.size());
    ASSERT_NE(wrong, key);
    openDecryptionScreen();
    fillDecryptionScreen(archive(), extracted(), QString::fromStdString(wrong));
    unpack();
    EXPECT_EQ(visibilityOf(Form11, decryptionIdle()), decryptionIdle());
    EXPECT_TRUE(reported.empty());
    const Files out = filesIn(extracted());
    EXPECT_EQ(out.size(), files.size());
    EXPECT_NE(out, files);  // other names or other contents, and nothing says so
    EXPECT_EQ(control<QProgressBar>(Form11, "ProgressBar1")->value(), 100);
}

// A file whose first byte announces no file (as one encrypted file in 128 does) "unpacks" to
// nothing; with the delete box ticked it is not taken for an archive to delete.
TEST_F(ArchiveDecryption, AFileThatAnnouncesNoFileIsNotDeleted) {
    testing_support::writeFile(work / "не архив", Bytes{1, 'a', 'b', 'c'});
    openDecryptionScreen();
    fillDecryptionScreen(work / "не архив", extracted(), text("101101"));
    click(Form11, "CheckBox1");
    unpack();
    EXPECT_EQ(visibilityOf(Form11, decryptionFailed()), decryptionFailed());
    EXPECT_TRUE(std::filesystem::exists(work / "не архив"));
    EXPECT_TRUE(reported.empty());
}

TEST_F(ArchiveDecryption, AnArchiveWithAnotherAppendedFailsAndIsKept) {
    const Bytes one = reference::buildArchive({"a"}, {Bytes{'1'}}, "1101");
    expectKeptAfterFailure(
        reference::join({one, reference::buildArchive({"b"}, {Bytes{'2'}}, "1101")}), false);
}

TEST_F(ArchiveDecryption, AnArchiveWithANameTwiceIsNotDeleted) {
    expectKeptAfterFailure(
        reference::buildArchive({"same", "same"}, {Bytes{'1'}, Bytes{'2'}}, "1101"), true);
}

struct UnpackFailure {
    const char* label;
    const char* archiveName;  // in the work folder; "" leaves the archive box empty
    const char* key;          // "" types no key
};

void PrintTo(const UnpackFailure& failure, std::ostream* out) { *out << failure.label; }

class ArchiveDecryptionFailure : public ArchiveDecryption,
                                 public ::testing::WithParamInterface<UnpackFailure> {};

TEST_P(ArchiveDecryptionFailure, ShowsTheErrorSignCreatesNothingAndIsFinal) {
    const UnpackFailure& failure = GetParam();
    packed({{"файл", randomBytes(100, 9)}});
    testing_support::writeFile(work / "пустой", Bytes{});
    openDecryptionScreen();
    fillDecryptionScreen(work / failure.archiveName, extracted(), text(failure.key));
    if (std::string(failure.archiveName).empty()) control<QLineEdit>(Form11, "Edit2")->clear();
    click(Form11, "CheckBox1");
    unpack();
    EXPECT_EQ(visibilityOf(Form11, decryptionFailed()), decryptionFailed());
    EXPECT_TRUE(filesIn(extracted()).empty());
    EXPECT_TRUE(std::filesystem::exists(archive()));
    EXPECT_TRUE(reported.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveDecryptionFailure,
                         ::testing::Values(UnpackFailure{"EmptyKey", "архив", ""},
                                           UnpackFailure{"MissingArchive", "нет такого", "101101"},
                                           UnpackFailure{"NoArchiveNamed", "", "101101"},
                                           UnpackFailure{"EmptyArchive", "пустой", "101101"},
                                           // A blank pasted with the key, the box ticked.
                                           UnpackFailure{"KeyWithABlank", "архив", "101101 "}),
                         caseLabel);

}  // namespace
}  // namespace kavrel::testing_screens
