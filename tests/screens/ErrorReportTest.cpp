// What the window says when something fails: the standard error report words every error in
// Russian (the file or store it names quoted as it is, the system's own text of an error number
// kept as the system gives it), and a failed job shows only its error sign, never an engine text.

#include <QRect>
#include <QRegularExpression>
#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#include "ScreenFixture.h"
#include "access/PasswordRecord.h"
#include "archive/ArchiveReader.h"
#include "cipher/FileJob.h"
#include "cipher/Job.h"
#include "cipher/KeyStream.h"
#include "kavrel_config.h"
#include "platform/File.h"
#include "screens/Application.h"

namespace kavrel::testing_screens {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::writeFile;

// Two Latin words in a row: the start of an English sentence.
bool hasEnglishWords(const QString& shown) {
    static const QRegularExpression words(QStringLiteral("[A-Za-z]{2,}[ ,;:'\"]+[A-Za-z]{2,}"));
    return words.match(shown).hasMatch();
}

// A report message without what it may quote as it is: names in «», and the system's own text.
QString ownWords(QString message, const QString& systemText = {}) {
    static const QRegularExpression quoted(QStringLiteral("«[^»]*»"));
    message.remove(quoted);
    if (!systemText.isEmpty()) message.remove(systemText);
    return message;
}

void expectRussianSentence(const QString& message, const QString& systemText = {}) {
    const QString words = ownWords(message, systemText);
    EXPECT_TRUE(words.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]{3,}"))))
        << message.toStdString();
    EXPECT_FALSE(words.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
        << message.toStdString();
}

QString storeFile() { return storeSettings()->fileName(); }

using ErrorReport = ScreenTest;

// The settings store fails under a screen action; the report names the store's file.
struct StoreCase {
    const char* label;
    void (*spoil)(const TempDir& settingsFolder);  // before the action
    void (*act)();
    const char* expected;  // %1 stands for the store's file
};

void PrintTo(const StoreCase& storeCase, std::ostream* out) { *out << storeCase.label; }

void blockTheStoreFolder(const TempDir& settingsFolder) {
    writeFile(settingsFolder / "file", std::string("in the way"));
    useStore((settingsFolder / "file").string());
}

void logIn() {
    auto* box = control<QLineEdit>(Form1, "Edit1");
    box->clear();
    typeInto(box, QString::fromUtf8(config::kDefaultPassword));
    click(Form1, "Button1");
}

const StoreCase kStoreCases[] = {
    {"LoginCannotWriteTheDefaultRecord", blockTheStoreFolder, logIn,
     "Запись пароля невозможно сохранить в «%1»."},
    {"LoginFindsAFolderInPlaceOfTheStore",
     [](const TempDir&) { fs::create_directories(storeFile().toStdString()); }, logIn,
     "Запись пароля невозможно ни прочитать из «%1», ни записать туда."},
    {"LoginFindsARecordThatIsNotText",
     [](const TempDir&) {
         storeSettings()->setValue("System/ZKEY/key", QRect(1, 2, 3, 4));
     },
     logIn, "Запись пароля в «%1» не является текстом."},
};

class StoreFailure : public ErrorReport, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreFailure, IsReportedInRussianNamingTheStore) {
    GetParam().spoil(settingsFolder);
    const QString file = storeFile();
    GetParam().act();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], text(GetParam().expected).arg(file));
    expectRussianSentence(reported[0]);
    EXPECT_TRUE(shown(control(Form1, "Button1")));  // the login did not proceed
}

INSTANTIATE_TEST_SUITE_P(Settings, StoreFailure, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ErrorReport, NewPasswordThatCannotBeStoredIsReportedInRussian) {
    logIn();
    visit(Form9, [this] {
        auto* box = control<QLineEdit>(Form9, "Edit1");
        typeInto(box, QString::fromUtf8(config::kDefaultPassword));
        click(Form9, "Button1");
        blockTheStoreFolder(settingsFolder);
        typeInto(box, "5678");
        click(Form9, "Button3");
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0], text("Запись пароля невозможно сохранить в «%1».").arg(storeFile()));
        EXPECT_FALSE(shown(control(Form9, "Label4")));  // no "Успешно изменено"
    });
}

// A failure of the engine or of anything else that escapes a screen action: the report words it
// in Russian; nothing of the error's own (English) text reaches it.
struct EscapedCase {
    const char* label;
    void (*fail)(const TempDir& work);
    const char* expected;  // %1: the path named, %2 (or %1 without a path): the system's text
    int systemError;       // 0 when the report has no system text
    bool makesALink = false;
};

void PrintTo(const EscapedCase& escaped, std::ostream* out) { *out << escaped.label; }

const EscapedCase kEscapedCases[] = {
    {"SourceThatVanished", [](const TempDir& work) { FileJob job(work / "gone", work / "out"); },
     "Системная ошибка: %1.", ENOENT},
    {"OutputFolderThatIsAFile",
     [](const TempDir& work) {
         writeFile(work / "source", std::string("plain"));
         writeFile(work / "folder", std::string("not a folder"));
         FileJob job(work / "source", work / "folder" / "out");
     },
     "Системная ошибка: %1.", ENOTDIR},
    {"DamagedArchive",
     [](const TempDir& work) {
         writeFile(work / "archive", std::string());
         ArchiveReader reader(work / "archive");
         JobObserver unobserved;
         reader.readNames(KeyStream("101"), unobserved);
     },
     "Действие не выполнено.", 0},
    {"SourceToDeleteIsALink",
     [](const TempDir& work) {
         writeFile(work / "source", std::string("plain"));
         testing_support::createSymlink(work / "source", work / "link");
         FileJob job(work / "link", work / "out", {.deleteSource = true, .keyText = {}});
     },
     "Действие не выполнено.", 0, true},
    {"Stopped", [](const TempDir&) { throw JobStopped(); }, "Действие остановлено.", 0},
    {"FolderThatCannotBeListed",
     [](const TempDir& work) { fs::directory_iterator listing(work / "missing"); },
     "Ошибка при работе с файлом «%1»: %2.", ENOENT},
    {"OutOfMemory", [](const TempDir&) { throw std::bad_alloc(); }, "Недостаточно памяти.", 0},
    {"OtherError", [](const TempDir&) { throw std::logic_error("an internal check failed"); },
     "Внутренняя ошибка программы.", 0},
    {"NotAnException", [](const TempDir&) { throw 42; }, "Неизвестная ошибка.", 0},
};

class EscapedError : public ErrorReport, public ::testing::WithParamInterface<EscapedCase> {};

TEST_P(EscapedError, IsReportedInRussianWithoutTheEnginesText) {
    const EscapedCase& escaped = GetParam();
    if (escaped.makesALink && !testing_support::symlinksWork()) {
        GTEST_SKIP() << "symbolic links cannot be made here (wine)";
    }
    std::string engineText;  // what the error itself says, from the same failure elsewhere
    try {
        const TempDir elsewhere;
        escaped.fail(elsewhere);
    } catch (const std::exception& error) {
        engineText = error.what();
    } catch (...) {
    }
    const TempDir work;
    runGuarded(Form1, [&] { escaped.fail(work); });
    ASSERT_EQ(reported.size(), 1u);
    const QString& message = reported[0];

    const QString systemText =
        escaped.systemError == 0
            ? QString()
            : QString::fromLocal8Bit(std::generic_category().message(escaped.systemError));
    QString expected = text(escaped.expected);
    if (expected.contains("%2")) {
        expected = expected.arg(nativePath(work / "missing"), systemText);
    } else if (!systemText.isEmpty()) {
        expected = expected.arg(systemText);
    }
    EXPECT_EQ(message, expected);
    expectRussianSentence(message, systemText);
    // Not even the part of the error's text that names no file.
    const QString ownText = QString::fromStdString(engineText).split('\'').front().trimmed();
    if (!ownText.isEmpty()) {
        EXPECT_FALSE(message.contains(ownText)) << engineText;
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, EscapedError, ::testing::ValuesIn(kEscapedCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Every text that the visible windows show, captions of task screens aside (English by design).
std::vector<QString> visibleTexts() {
    std::vector<QString> texts;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!shown(window)) continue;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(window)) continue;
            if (auto* label = qobject_cast<QLabel*>(widget)) texts.push_back(label->text());
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) texts.push_back(edit->text());
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                texts.push_back(button->text());
            }
        }
    }
    return texts;
}

// A job that fails shows its error sign and no message: no engine text reaches the window.
struct JobFailureCase {
    const char* label;
    QWidget* (*screen)();
    const char* errorSign;
    // Fills the screen's boxes so that its job fails, then starts it.
    void (*start)(QWidget* screen, const TempDir& work);
};

void PrintTo(const JobFailureCase& failure, std::ostream* out) { *out << failure.label; }

void typeBox(QWidget* screen, const char* name, const QString& typed) {
    auto* box = control<QLineEdit>(screen, name);
    box->clear();
    typeInto(box, typed);
}

const JobFailureCase kJobFailures[] = {
    {"EncryptIntoAMissingFolder", []() -> QWidget* { return Form7; }, "Image2",
     [](QWidget* screen, const TempDir& work) {
         writeFile(work / "plain", std::string("plain text"));
         typeBox(screen, "Edit2", nativePath(work / "plain"));
         typeBox(screen, "Edit4", nativePath(work / "missing"));
         typeBox(screen, "Edit1", "out");
         click(screen, "Button3");
     }},
    {"DecryptAVanishedFile", []() -> QWidget* { return Form8; }, "Image3",
     [](QWidget* screen, const TempDir& work) {
         typeBox(screen, "Edit2", nativePath(work / "gone"));
         typeBox(screen, "Edit4", nativePath(work.path()));
         typeBox(screen, "Edit5", "out");
         typeBox(screen, "Edit3", "101");
         click(screen, "Button3");
     }},
    {"UnpackADamagedArchive", []() -> QWidget* { return Form11; }, "Image2",
     [](QWidget* screen, const TempDir& work) {
         writeFile(work / "archive", std::string("\x05short"));
         typeBox(screen, "Edit2", nativePath(work / "archive"));
         typeBox(screen, "Edit6", nativePath(work.path()));
         typeBox(screen, "Edit3", "101");
         click(screen, "Button3");
     }},
    {"PackAVanishedFile", []() -> QWidget* { return Form10; }, "Image2",
     [](QWidget* screen, const TempDir& work) {
         seams().openFile = [&work](QWidget*) {
             return std::optional<QString>(nativePath(work / "gone"));
         };
         click(screen, "SpeedButton1");
         seams().selectFolder = [&work](QWidget*) {
             return std::optional<QString>(nativePath(work.path()));
         };
         click(screen, "BitBtn6");
         typeBox(screen, "Edit2", "archive");
         click(screen, "Button1");
     }},
};

class FailedJob : public ErrorReport, public ::testing::WithParamInterface<JobFailureCase> {};

TEST_P(FailedJob, ShowsItsErrorSignAndNoEngineText) {
    const JobFailureCase& failure = GetParam();
    logIn();
    TempDir work;
    bool inspected = false;
    visit(failure.screen(), [&] {
        QWidget* screen = failure.screen();
        failure.start(screen, work);
        EXPECT_TRUE(shown(control(screen, failure.errorSign)));
        for (const QString& shownText : visibleTexts()) {
            EXPECT_FALSE(hasEnglishWords(shownText)) << shownText.toStdString();
        }
        inspected = true;
    });
    EXPECT_TRUE(inspected);
    EXPECT_TRUE(reported.empty()) << reported.front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Jobs, FailedJob, ::testing::ValuesIn(kJobFailures),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kavrel::testing_screens
