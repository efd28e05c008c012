// The error sign says why a job failed: one sentence as its tooltip and accessible description,
// from the kind of the failure, naming the file or folder concerned; gone when the sign is hidden.

#include "FileScreens.h"

namespace kavrel::testing_screens {
namespace {

// Checks what the error sign of a task screen says when a job is refused, fails or is stopped. A
// row of kFailures picks a screen, its `prepare` fills the boxes by object name, and the
// parameterised test clicks the start button and compares the sign's tooltip and accessible
// description with the row's sentence. Stopping needs a click in the middle of a job, so it goes
// through stoppedExplanation instead of the table. Both paths use `files`, the fixture's temporary
// folder, and fill the boxes inside `visit` before clicking the start button.
std::filesystem::path archiveFixture(const char* name) {
    return std::filesystem::path(KAVREL_FIXTURES) / "archive" / name;
}

constexpr char kFixtureKey[] = "1101001";  // the key text of the crafted archives

// A failing job: the screen, how its boxes are filled (given a folder of files to use), and the
// sentence the error sign then carries (%1 stands for the file or folder the case names). A
// failure after which the start button stays hidden adds that it comes back only when the program
// is started again (`startButton`: its caption; nullptr when it stays offered).
struct FailureCase {
    // Also ends the gtest name of the case, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* label;
    // A function, because kFailures is initialised before main runs: the form is looked up when
    // the test runs.
    QWidget* (*screen)();
    const char* errorSign;
    // Rows whose sentence has no %1 return an empty string, which is then ignored.
    std::function<QString(const TempDir& files)> prepare;  // returns what %1 stands for
    const char* sentence;
    const char* startButton = nullptr;
    const char* startButtonName = "Button3";
};

QString startButtonGone(const char* caption) {
    return text(" Кнопка «%1» появится снова только после перезапуска программы.").arg(text(caption));
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of FailureCase;
// without it a case is printed as raw bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.label; }

// Builds the text of a path and creates nothing, which the rows about a missing file or folder
// rely on.
QString inFolder(const TempDir& files, const char* name) {
    return boxPath(files.path() / testing_support::namePath(name));
}

// Fills the encrypt-file screen: source, folder, name, key length.
void fillEncryption(const QString& source, const QString& folder, const QString& name,
                    const QString& keyLength = QStringLiteral("6")) {
    // The default length 6 lies within the accepted 2 to 1048576, so a row about another failure
    // is not refused for its key length.
    fill(Form7, "Edit2", source);
    fill(Form7, "Edit4", folder);
    fill(Form7, "Edit1", name);
    fill(Form7, "Edit3", keyLength);
}

// Creates the file as a side effect, so that a missing source is not what the job trips over.
QString writtenSource(const TempDir& files) {
    writeFile(files.path() / testing_support::namePath("отчёт.txt"), randomBytes(1000));
    return inFolder(files, "отчёт.txt");
}

const FailureCase kFailures[] = {
    {"BoxEmpty", []() -> QWidget* { return Form7; }, "Image2",
     [](const TempDir& files) {
         fillEncryption({}, folderText(files), text("отчёт.enc"));
         return QString();
     },
     "Не заполнено: «Выберите исходный файл»."},
    {"AllBoxesEmpty", []() -> QWidget* { return Form7; }, "Image2",
     [](const TempDir&) {
         fillEncryption({}, {}, {});
         return QString();
     },
     "Не заполнено: «Выберите исходный файл», «Выберите папку для зашифрованного файла», "
     "«Введите имя зашифрованного файла»."},
    {"NameEmpty", []() -> QWidget* { return Form7; }, "Image2",
     [](const TempDir& files) {
         fillEncryption(writtenSource(files), folderText(files), {});
         return QString();
     },
     "Не заполнено: «Введите имя зашифрованного файла».", "Зашифровать"},
    {"DecryptionBoxesEmpty", []() -> QWidget* { return Form8; }, "Image3",
     [](const TempDir&) {
         // The folder box Edit4 is emptied too, yet the expected sentence names just the source
         // and the name, unlike AllBoxesEmpty, where all three are named.
         fill(Form8, "Edit2", {});
         fill(Form8, "Edit4", {});
         fill(Form8, "Edit5", {});
         fill(Form8, "Edit3", kFixtureKey);
         return QString();
     },
     "Не заполнено: «Выберите зашифрованный файл», «Введите имя расшифрованного файла»."},
    {"ArchiveBoxesEmpty", []() -> QWidget* { return Form10; }, "Image2",
     [](const TempDir&) {
         fill(Form10, "Edit5", {});
         fill(Form10, "Edit2", {});
         return QString();
     },
     "Не заполнено: «Введите название для зашифрованного архива», имя файла в строке 1 списка.",
     "Зашифровать", "Button1"},
    {"ArchiveToUnpackEmpty", []() -> QWidget* { return Form11; }, "Image2",
     [](const TempDir& files) {
         fill(Form11, "Edit2", {});
         fill(Form11, "Edit6", folderText(files));
         fill(Form11, "Edit3", kFixtureKey);
         return QString();
     },
     "Не заполнено: «Выберите зашифрованный архив».", "Расшифровать"},
    {"IntoItself", []() -> QWidget* { return Form7; }, "Image2",
     [](const TempDir& files) {
         // The source is not written here: the refusal has to come from the two paths being equal,
         // not from a failed open.
         fillEncryption(inFolder(files, "отчёт.txt"), folderText(files), text("отчёт.txt"));
         return QString();
     },
     "Файл нельзя записать в самого себя: выберите другую папку или имя."},
    {"IntoItselfByAnotherName", []() -> QWidget* { return Form7; }, "Image2",
     [](const TempDir& files) {
         const QString source = writtenSource(files);
         // The folder becomes `files` plus "/./", so the output path differs from the source as
         // text but leads to the same existing file.
         fillEncryption(source, folderText(files) + folderSeparator() + "." + folderSeparator(),
                        text("отчёт.txt"));
         return QString();
     },
     "Файл нельзя записать в самого себя: выберите другую папку или имя.", "Зашифровать"},
    {"KeyLength", []() -> QWidget* { return Form7; }, "Image2",
     [](const TempDir& files) {
         // One below the lower limit of 2, with source, folder and name all usable, so the length
         // is the one thing wrong.
         fillEncryption(writtenSource(files), folderText(files), text("отчёт.enc"), "1");
         return QString();
     },
     "Длина ключа должна быть целым числом от 2 до 1048576."},
    {"SourceMissing", []() -> QWidget* { return Form7; }, "Image2",
     [](const TempDir& files) {
         const QString source = inFolder(files, "нет.txt");
         fillEncryption(source, folderText(files), text("отчёт.enc"));
         return source;
     },
     "Не удалось открыть файл «%1»: проверьте, что он есть и доступен.", "Зашифровать"},
    {"OutputFolderMissing", []() -> QWidget* { return Form7; }, "Image2",
     [](const TempDir& files) {
         const QString folder = inFolder(files, "нет папки") + folderSeparator();
         fillEncryption(writtenSource(files), folder, text("отчёт.enc"));
         // The folder already ends in a separator, so plain joining gives the full path; the
         // sentence names the file, not its folder.
         return folder + text("отчёт.enc");
     },
     "Не удалось создать файл «%1»: проверьте, что папка есть и доступна для записи.",
     "Зашифровать"},
    {"KeyEmpty", []() -> QWidget* { return Form8; }, "Image3",
     [](const TempDir& files) {
         fill(Form8, "Edit2", writtenSource(files));
         fill(Form8, "Edit4", folderText(files));
         fill(Form8, "Edit5", text("отчёт.dec"));
         fill(Form8, "Edit3", {});
         return QString();
     },
     "Введите ключ, который был показан при шифровании."},
    {"ArchiveMissing", []() -> QWidget* { return Form11; }, "Image2",
     [](const TempDir& files) {
         const QString archive = inFolder(files, "нет.kva");
         fill(Form11, "Edit2", archive);
         fill(Form11, "Edit6", folderText(files));
         fill(Form11, "Edit3", kFixtureKey);
         return archive;
     },
     "Не удалось прочитать архив «%1»: проверьте, что он есть и доступен.", "Расшифровать"},
    {"NamesUnreadable", []() -> QWidget* { return Form11; }, "Image2",
     [](const TempDir& files) {
         // The same key text gets past the names of cyrillic-name.bin in the next row, where the
         // folder is what fails.
         fill(Form11, "Edit2", boxPath(archiveFixture("name-not-plain.bin")));
         fill(Form11, "Edit6", folderText(files));
         fill(Form11, "Edit3", kFixtureKey);
         return QString();
     },
     "Имена файлов в архиве не читаются: скорее всего, ключ не подходит к этому архиву.",
     "Расшифровать"},
    {"ExtractionFolderMissing", []() -> QWidget* { return Form11; }, "Image2",
     [](const TempDir& files) {
         const QString folder = inFolder(files, "нет папки") + folderSeparator();
         fill(Form11, "Edit2", boxPath(archiveFixture("cyrillic-name.bin")));
         fill(Form11, "Edit6", folder);
         fill(Form11, "Edit3", kFixtureKey);
         // Extraction can create several files, so the folder is named here, with its trailing
         // separator as typed.
         return folder;
     },
     "Не удалось создать файлы в папке «%1»: проверьте, что она есть и доступна для записи.",
     "Расшифровать"},
};

// The base fixture logs in and also fails a test whose job reached the error report, so these
// failures must show on the sign alone.
class FailureExplanationTest : public FileScreens,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureExplanationTest, TheErrorSignSaysWhatWentWrongAndWhatToDo) {
    const FailureCase& failure = GetParam();
    QWidget* screen = failure.screen();
    visit(screen, [&] {
        const QString subject = failure.prepare(files);
        auto* sign = control(screen, failure.errorSign);
        click(screen, failure.startButtonName);
        // A failed ASSERT leaves this lambda, not the whole test; `visit` still gets control back.
        ASSERT_TRUE(shown(sign));
        // QString::arg prints a warning when the text has no placeholder, so it is called just for
        // sentences with %1.
        QString expected = text(failure.sentence).contains(u"%1")
                               ? text(failure.sentence).arg(subject)
                               : text(failure.sentence);
        // The start button is offered again exactly when the sentence does not say otherwise.
        EXPECT_EQ(shown(control(screen, failure.startButtonName)), failure.startButton == nullptr);
        if (failure.startButton != nullptr) expected += startButtonGone(failure.startButton);
        EXPECT_EQ(sign->toolTip(), expected);
        EXPECT_EQ(sign->accessibleDescription(), expected);
    });
}

// A case can be run alone by its label, for example with a filter ending in "/KeyLength".
INSTANTIATE_TEST_SUITE_P(Failures, FailureExplanationTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.label); });

class FailureExplanationStop : public FileScreens {
protected:
    // Stops an encryption into `name` in `files` and says what the error sign then tells.
    QString stoppedExplanation(const std::string& name);
};

QString FailureExplanationStop::stoppedExplanation(const std::string& name) {
    // Declared outside the lambda because the text is checked and returned after the screen has
    // been left.
    QString said;
    visit(Form7, [&] {
        const auto source = files.path() / "large.bin";
        writeFile(source, randomBytes(kEightBlocks));
        fillEncryption(boxPath(source), folderText(files), QString::fromStdString(name));
        // Must exist before the start button is clicked: that click returns when the job is over,
        // too late to stop it.
        DuringJob stop(Form7, [] { click(Form7, "BitBtn3"); });
        click(Form7, "Button3");
        // Without this check, a job that ended before the stop was clicked could be mistaken for a
        // stopped one.
        EXPECT_TRUE(stop.ran());
        auto* sign = control(Form7, "Image2");
        EXPECT_TRUE(shown(sign));
        said = sign->toolTip();
        EXPECT_EQ(sign->accessibleDescription(), said);
    });
    // EXPECT and not ASSERT from here on: ASSERT returns without a value, which does not compile
    // in a function returning QString.
    EXPECT_TRUE(said.startsWith(text("Остановлено. "))) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromStdString(name))) << said.toStdString();
    // A stop leaves the start button hidden for good, and the sign says so last.
    EXPECT_TRUE(said.endsWith(startButtonGone("Зашифровать"))) << said.toStdString();
    return said;
}

TEST_F(FailureExplanationStop, StopOnAFreeNameSaysThePartProcessedIsThere) {
    EXPECT_TRUE(stoppedExplanation("stopped.enc")
                    .contains(text("успело обработаться до остановки")));
}

TEST_F(FailureExplanationStop, StopOverAnEarlierFileSaysItWasKept) {
    // Written before the job starts, so the output name is already taken when the stop comes.
    writeFile(files / "earlier.enc", std::string("earlier"));
    EXPECT_TRUE(stoppedExplanation("earlier.enc").contains(text("остался прежним")));
    // The sentence alone proves nothing about the disk, so the seven original bytes are compared
    // as well.
    EXPECT_EQ(readFile(files / "earlier.enc"), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
}

TEST_F(FailureExplanationStop, TheExplanationGoesWithTheSign) {
    visit(Form7, [&] {
        // A refusal that leaves "Зашифровать" offered, then a job that succeeds.
        fillEncryption({}, folderText(files), "out.enc");
        click(Form7, "Button3");
        auto* sign = control(Form7, "Image2");
        ASSERT_TRUE(shown(sign));
        // Makes sure there was a text to remove; otherwise the emptiness checks below would pass
        // on a sign that never had one.
        EXPECT_FALSE(sign->toolTip().isEmpty());
        fillEncryption(writtenSource(files), folderText(files), "out.enc");
        click(Form7, "Button3");
        EXPECT_FALSE(shown(sign));
        EXPECT_TRUE(sign->toolTip().isEmpty());
        EXPECT_TRUE(sign->accessibleDescription().isEmpty());
        click(Form7, "Button4");  // "Ok" after the key is shown
    });
}

}  // namespace
}  // namespace kavrel::testing_screens
