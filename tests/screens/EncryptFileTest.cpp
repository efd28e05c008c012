// The encrypt-file screen: its design, the job and its states, the key display, the dialogs and
// the "Действия" items.

#include <QClipboard>
#include <QMimeData>
#include <QRegularExpression>
#include <memory>

#include "FileScreens.h"

namespace kavrel::testing_screens {
namespace {

// What the encrypt-file screen offers, as a person sees it.
struct EncryptState {
    bool start;       // "Зашифровать"
    bool back;        // "Назад"
    bool stop;        // "Стоп"
    bool keyDisplay;  // "Ваш ключ:", the key text and "Копировать"
    bool ok;          // "Ok"
    // Goes on for a refused start and for a failed or stopped job alike; what tells them apart is
    // whether the start button is still there, as kRefused and kFailed show.
    bool errorSign;
    bool
        startItems;  // "Выбрать исходный файл", "Выбрать папку зашифрованного файла", "Зашифровать"
    bool deleteItem;  // "Отметить - удалить файл после шифрования"
    bool stopItem;    // "Остановить"
    bool keyItems;    // "Копировать ключ", "Готово"
    friend bool operator==(const EncryptState&, const EncryptState&) = default;
};

// GoogleTest finds this through the argument's namespace and uses it in the message of a failed
// EXPECT_EQ, so it must stay beside EncryptState. A field added to the struct has to be printed
// here too, or two states that differ only in that field would look the same in the message.
void PrintTo(const EncryptState& s, std::ostream* out) {
    *out << "start " << s.start << ", back " << s.back << ", stop " << s.stop << ", key display "
         << s.keyDisplay << ", ok " << s.ok << ", error sign " << s.errorSign << ", start items "
         << s.startItems << ", delete item " << s.deleteItem << ", stop item " << s.stopItem
         << ", key items " << s.keyItems;
}

// The values go by position, in the order of the fields of EncryptState, so reordering the fields
// silently changes the meaning of each constant below. Here start, back, the start items and the
// delete item are on, the rest off.
constexpr EncryptState kIdle{true, true, false, false, false, false, true, true, false, false};
// The delete item stays offered during the job because the check box still counts until the job
// ends; "Назад" is gone and both ways to stop appear.
constexpr EncryptState kRunning{false, false, true, false, false, false, false, true, true, false};
// While the key is shown no new job can be started: the person leaves this state with "Ok" or
// "Готово".
constexpr EncryptState kKeyShown{false, true, false, true, true, false, false, false, false, true};
// Differs from kIdle in two places: the error sign is on and the group of start items is no longer
// shown in full. The start button stays, so corrected boxes can be tried at once.
constexpr EncryptState kRefused{true, true, false, false, false, true, false, true, false, false};
// Differs from kRefused only in the missing start button, which makes the failure final for this
// run of the program.
constexpr EncryptState kFailed{false, true, false, false, false, true, false, true, false, false};
// Failed while closing the files or deleting the source: the key can still be copied.
constexpr EncryptState kFailedWithKey{false, true,  false, true,  false,
                                      true,  false, true,  false, false};

// Reads the live widgets and menu items into one value, so that a single comparison also catches a
// control that should have been hidden. The order must follow the fields of EncryptState, as the
// braces fill them by position.
EncryptState encryptState() {
    return {shown(control(Form7, "Button3")),
            shown(control(Form7, "Button2")),
            shown(control(Form7, "BitBtn3")),
            allShown(Form7, {"Label8", "Edit5", "Button5"}),
            shown(control(Form7, "Button4")),
            shown(control(Form7, "Image2")),
            allShown(Form7, {"MenuItem1", "MenuItem5", "MenuItem8"}, true),
            itemShown(Form7, "MenuItem6"),
            itemShown(Form7, "MenuItem9"),
            allShown(Form7, {"MenuItem13", "MenuItem14"}, true)};
}

// Reads the box whether or not it is visible, so tests can also check the text that stays after
// "Ok" hides it, or that it is empty after a stopped job.
QString keyShown() { return box(Form7, "Edit5")->text(); }

// The helpers fill the screen but never start the job, so a test can tick the check box or set up
// a DuringJob action first. fillBoxes is static so that lambdas that capture nothing can call it.
class EncryptFile : public FileScreens {
protected:
    // Fills the four boxes as a person would.
    static void fillBoxes(const QString& source, const QString& folder, const QString& name,
                          const QString& keyLength = "6") {
        // The box numbers do not follow the order of the parameters: Edit2 is the source, Edit4
        // the folder, Edit1 the output name and Edit3 the key length.
        fill(Form7, "Edit2", source);
        fill(Form7, "Edit4", folder);
        fill(Form7, "Edit1", name);
        fill(Form7, "Edit3", keyLength);
    }

    // Writes the source anew on each call, which lets a loop call it again after a job has deleted
    // the file. The output then goes to plain.enc in the same folder.
    void fillForPlainFile(const Bytes& data, const QString& keyLength = "6") {
        writeFile(files / "plain.bin", data);
        fillBoxes(boxPath(files / "plain.bin"), folderText(files), "plain.enc", keyLength);
    }
};

TEST_F(EncryptFile, ControlsAreInPlaceWithTheirTextsFontsAndVisibility) {
    expectDesign(
        Form7,
        {
            {"Label4", "Выберите исходный файл", {288, 144, 219, 19}, 16, true},
            {"Edit2", "", {48, 168, 682, 23}, 0, true},
            {"BitBtn1", "", {744, 160, 48, 39}, 0, true},
            {"Label6", "Выберите папку для зашифрованного файла", {216, 200, 376, 18}, 15, true},
            {"Edit4", "", {48, 224, 680, 23}, 0, true},
            {"BitBtn2", "", {744, 216, 49, 42}, 0, true},
            {"Label5", "Длина ключа:", {48, 271, 111, 18}, 15, true},
            {"Edit3", "6", {168, 264, 34, 27}, 0, true},
            {"Label7", "Введите имя зашифрованного файла", {224, 271, 304, 18}, 15, true},
            {"Edit1", "", {531, 264, 293, 23}, 0, true},
            {"CheckBox1", "Удалить файл после шифрования", {17, 304, 383, 28}, 20, true},
            {"Button3", "Зашифровать", {320, 389, 232, 57}, 19, true},
            {"Label8", "Ваш ключ:", {240, 414, 94, 21}, 17, false},
            {"Edit5", "", {336, 408, 187, 23}, 0, false},
            {"Button4", "Ok", {528, 409, 55, 26}, 0, false},
            {"Button5", "Копировать", {384, 448, 96, 20}, 0, false},
            {"BitBtn3", "Стоп", {712, 409, 111, 44}, 0, false},
            {"Image2", "", {8, 408, 64, 60}, 0, false},
            {"ProgressBar1", "", {0, 472, 850, 28}, 0, true},
        });
    // The key can be selected and copied but not typed over, so what is copied is the key that the
    // job used.
    EXPECT_TRUE(box(Form7, "Edit5")->isReadOnly());
    // The two choosers have no caption, so without an icon they would be blank; "Стоп" has both.
    for (const char* chooser : {"BitBtn1", "BitBtn2", "BitBtn3"}) {
        EXPECT_FALSE(control<QPushButton>(Form7, chooser)->icon().isNull()) << chooser;
    }
    EXPECT_EQ(Form7->focusWidget(), box(Form7, "Edit2"));

    // The last value of each row is whether the item is visible at first. These values have to
    // agree with kIdle: the stop item and the two key items are hidden.
    expectActionsMenu(Form7, {
                                 {"MenuItem1", "Выбрать исходный файл", true},
                                 {"MenuItem5", "Выбрать папку зашифрованного файла", true},
                                 {"MenuItem6", "Отметить - удалить файл после шифрования", true},
                                 {"MenuItem8", "Зашифровать", true},
                                 {"MenuItem9", "Остановить", false},
                                 {"MenuItem13", "Копировать ключ", false},
                                 {"MenuItem14", "Готово", false},
                             });
    EXPECT_EQ(encryptState(), kIdle);
}

// Runs two jobs on the same boxes, closing the first key display with the button and the second
// with the menu item, which must lead to the same idle state.
TEST_F(EncryptFile, OkClosesTheKeyDisplayAndTheNextJobDrawsANewKey) {
    const Bytes data = randomBytes(5000);
    visit(Form7, [&] {
        // A long key keeps the comparison of the two keys below reliable: 6 binary digits have
        // only 64 values, so two random keys would now and then be equal.
        fillForPlainFile(data, "64");
        click(Form7, "Button3");
        EXPECT_EQ(encryptState(), kKeyShown);
        EXPECT_EQ(control<QProgressBar>(Form7, "ProgressBar1")->value(), 100);
        const QString first = keyShown();
        click(Form7, "Button4");
        EXPECT_EQ(encryptState(), kIdle);
        EXPECT_EQ(keyShown(), first);  // kept while hidden

        // The boxes are not filled again: they keep their contents after a job, and the second
        // output replaces the plain.enc of the first.
        click(Form7, "Button3");
        EXPECT_EQ(encryptState(), kKeyShown);
        EXPECT_NE(keyShown(), first);
        // Computing the expected bytes from the displayed text proves that the key shown is the
        // one this job used, not the one left from the first.
        EXPECT_EQ(readFile(files / "plain.enc"), transformed(data, keyShown()));
        choose(Form7, "MenuItem14");  // "Готово"
        EXPECT_EQ(encryptState(), kIdle);
    });
    EXPECT_TRUE(clipboard.empty());  // the key goes to the clipboard only when asked
}

TEST_F(EncryptFile, KeyTextIsShownOnlyInTheKeyDisplayAndCopiedExactly) {
    visit(Form7, [&] {
        fillForPlainFile(randomBytes(100), "48");
        click(Form7, "Button3");
        const QString key = keyShown();
        // The key length counts characters of the key text, and each of them is 0 or 1.
        EXPECT_EQ(key.size(), 48);
        EXPECT_TRUE(QRegularExpression("^[01]+$").match(key).hasMatch()) << key.toStdString();
        click(Form7, "Button5");
        choose(Form7, "MenuItem13");  // "Копировать ключ"
        // One entry for the button and one for the menu item, both the bare key with nothing
        // added.
        EXPECT_EQ(clipboard, std::vector<QString>({key, key}));

        // Goes through the hidden windows too, since topLevelWidgets lists them as well. The key
        // is 48 digits long, so finding it elsewhere could not be a coincidence.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
                if (edit != box(Form7, "Edit5")) {
                    EXPECT_FALSE(edit->text().contains(key)) << edit->objectName().toStdString();
                }
            }
            for (QLabel* label : window->findChildren<QLabel*>()) {
                EXPECT_FALSE(label->text().contains(key));
            }
            EXPECT_FALSE(window->windowTitle().contains(key));
        }
    });
}

// "Копировать" puts the key text on the clipboard with nothing else but the mark that keeps
// clipboard managers from storing it, and the program's own clipboard gets the same.
TEST_F(EncryptFile, CopiedKeyIsMarkedAsASecretForClipboardManagers) {
#ifdef Q_OS_WIN
    // The mark is a format name that depends on the platform, so the test has to pick the same one
    // as the code under test does.
    const QString mark =
        "application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\"";
#else
    const QString mark = "x-kde-passwordManagerHint";
#endif
    visit(Form7, [&] {
        fillForPlainFile(randomBytes(100));
        click(Form7, "Button3");
        // Takes over the data that the fake receives, so it can still be examined after the click
        // has returned.
        std::unique_ptr<QMimeData> copied;
        seams().setClipboardData = [&](std::unique_ptr<QMimeData> data) {
            copied = std::move(data);
        };
        click(Form7, "Button5");
        ASSERT_NE(copied, nullptr);
        // Comparing the whole list, not just looking for the two formats, is what shows that
        // nothing else goes along with the key.
        EXPECT_EQ(copied->formats(), QStringList({"text/plain", mark}));
        EXPECT_EQ(copied->text(), keyShown());
#ifndef Q_OS_WIN
        EXPECT_EQ(copied->data(mark), QByteArray("secret"));
#endif

        // Puts the real clipboard function in place while everything else stays faked. The fakes
        // have to be saved before restoreProductionSeams replaces them; then the real function is
        // picked out, the fakes are put back and only setClipboardData is overwritten.
        const Seams faked = seams();
        restoreProductionSeams();
        const auto toTheClipboard = seams().setClipboardData;
        seams() = faked;
        seams().setClipboardData = toTheClipboard;
        choose(Form7, "MenuItem13");  // "Копировать ключ"
        // The clipboard keeps ownership of this object, so it must not be deleted here. Unlike
        // above, only the presence of the mark is checked, as a system clipboard may list further
        // formats.
        const QMimeData* onClipboard = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(onClipboard, nullptr);
        EXPECT_EQ(onClipboard->text(), keyShown());
        EXPECT_TRUE(onClipboard->hasFormat(mark));
    });
}

// Each row is turned down before the job starts, so nothing is created and the start button
// remains. Failures that come later are in FailureAfterTheRunningSwitchIsFinal.
TEST_F(EncryptFile, RefusalsKeepTheStartButtonAndCreateNothing) {
    struct Refusal {
        const char* what;
        const char* source;  // "plain" stands for the source file's path
        const char* folder;  // "files" for the temporary folder
        const char* name;
        const char* keyLength;
        // True when the source box must show the message in place of the typed path; the other
        // refusals leave the source text alone.
        bool sameFileMessage;
    };
    // The message depends on the source and the output being the same text. In the first row the
    // folder, separator and "plain.bin" spell the source path; with three empty boxes both sides
    // are empty. Adding only the name "out.enc" makes them differ, so the third row is refused
    // without the message.
    const Refusal refusals[] = {
        {"the source as output", "plain", "files", "plain.bin", "6", true},
        {"all three boxes empty", "", "", "", "6", true},
        {"source and folder empty", "", "", "out.enc", "6", false},
        {"folder empty", "plain", "", "out.enc", "6", false},
        {"source empty", "", "files", "out.enc", "6", false},
        {"key length 1", "plain", "files", "out.enc", "1", false},
        {"key length 0", "plain", "files", "out.enc", "0", false},
        {"key length negative", "plain", "files", "out.enc", "-3", false},
        {"key length not a number", "plain", "files", "out.enc", "abc", false},
        {"key length empty", "plain", "files", "out.enc", "", false},
        {"key length too large", "plain", "files", "out.enc", "1048577", false},
    };
    const Bytes data = randomBytes(3000);
    writeFile(files / "plain.bin", data);
    const QString source = boxPath(files / "plain.bin");
    const QString folder = folderText(files);
    const std::vector<std::string> before = namesIn(files.path());
    // All rows run in one visit, so each one after the first starts from the refused state and
    // shows that a refusal does not block the next try.
    visit(Form7, [&] {
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(refusal.what);
            // Compared as a string_view because == on two const char pointers would compare
            // addresses, not text.
            const QString typedSource = std::string_view(refusal.source) == "plain" ? source : "";
            const QString typedFolder = std::string_view(refusal.folder) == "files" ? folder : "";
            // All four boxes are filled again for each row, since a refusal may have replaced the
            // source with the message and added a separator to the folder.
            fillBoxes(typedSource, typedFolder, refusal.name, refusal.keyLength);
            click(Form7, "Button3");
            EXPECT_EQ(encryptState(), kRefused);
            EXPECT_EQ(box(Form7, "Edit2")->text(),
                      refusal.sameFileMessage ? text("Зашифровать файл в самого себя невозможно")
                                              : typedSource);
            // Even a refused start adds the separator to a folder typed without one; an empty box
            // stays empty rather than becoming the root folder.
            EXPECT_EQ(box(Form7, "Edit4")->text(),
                      typedFolder.isEmpty() ? "" : typedFolder + folderSeparator());
            EXPECT_EQ(namesIn(files.path()), before);
            EXPECT_EQ(readFile(files / "plain.bin"), data);
        }
        // A job started from the refused state runs every step again and the error sign goes;
        // a folder that ends with its separator keeps its text.
        fillBoxes(source, folder + folderSeparator(), "out.enc");
        click(Form7, "Button3");
        EXPECT_EQ(encryptState(), kKeyShown);
        EXPECT_EQ(box(Form7, "Edit4")->text(), folder + folderSeparator());
        EXPECT_EQ(readFile(files / "out.enc"), transformed(data, keyShown()));
        click(Form7, "Button4");
        EXPECT_EQ(encryptState(), kIdle);
    });
}

TEST_F(EncryptFile, FailureAfterTheRunningSwitchIsFinal) {
    struct Failure {
        const char* what;
        // Gets the folder as a parameter because each case runs in a TempDir of its own, made only
        // inside the loop.
        std::function<void(const TempDir&)> fillIn;
        const char* leftBehind;  // an output that the failure leaves, or nullptr
    };
    const Failure failures[] = {
        {"missing source",
         [](const TempDir& dir) {
             fillBoxes(boxPath(dir / "missing.bin"), folderText(dir), "out.enc");
         },
         nullptr},
        {"missing folder",
         [](const TempDir& dir) {
             fillBoxes(boxPath(dir / "plain.bin"), boxPath(dir / "nowhere"), "out.enc");
         },
         nullptr},
        {"empty name: the output would be the folder itself",
         [](const TempDir& dir) { fillBoxes(boxPath(dir / "plain.bin"), folderText(dir), ""); },
         nullptr},
        {"the source named another way",
         [](const TempDir& dir) {
             // The "." makes the output path differ from the source as text, so it is not refused
             // as the same file at the start; the job must still fail without touching the source.
             fillBoxes(boxPath(dir / "plain.bin"), boxPath(dir / "."), "plain.bin");
         },
         nullptr},
        {"a folder in the way of the output",
         [](const TempDir& dir) {
             // The folder is made by the test itself, so finding it afterwards is expected and it
             // is listed as left behind.
             std::filesystem::create_directory(dir / "taken");
             fillBoxes(boxPath(dir / "plain.bin"), folderText(dir), "taken");
         },
         "taken"},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.what);
        // A failed screen offers no start button until the program starts again, so every case
        // needs a fresh program and a new login.
        restartProgram();
        typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
        TempDir dir;
        const Bytes data = randomBytes(4000);
        writeFile(dir / "plain.bin", data);
        std::vector<std::string> expected = {"plain.bin"};
        if (failure.leftBehind != nullptr) expected.push_back(failure.leftBehind);
        std::sort(expected.begin(), expected.end());
        visit(Form7, [&] {
            failure.fillIn(dir);
            click(Form7, "Button3");
            EXPECT_EQ(encryptState(), kFailed);
        });
        // Apart from the folder that was there before, no output may remain, not even an empty or
        // partial one.
        EXPECT_EQ(namesIn(dir.path()), expected);
        EXPECT_EQ(readFile(dir / "plain.bin"), data);
        visit(Form7, [] { EXPECT_EQ(encryptState(), kFailed); });  // still, on the next visit
    }
}

// Adds the stop action as a parameter, so that the button and the menu item go through the same
// test.
class EncryptStop : public EncryptFile, public ::testing::WithParamInterface<StopCase> {};

TEST_P(EncryptStop, OutputHoldsTheProcessedBlockAndTheStartButtonStaysHidden) {
    const Bytes data = randomBytes(kEightBlocks);
    visit(Form7, [&] {
        fillForPlainFile(data);
        click(Form7, "CheckBox1");  // a stopped job never deletes
        // Has to exist before the click, because the click returns only when the job is over; the
        // action runs in between, while the job is working.
        DuringJob duringJob(Form7, [] {
            EXPECT_EQ(encryptState(), kRunning);
            GetParam().stop();
        });
        click(Form7, "Button3");
        // Without this check the expectations inside the action could be skipped unnoticed.
        EXPECT_TRUE(duringJob.ran());
        EXPECT_EQ(encryptState(), kFailed);
        // One block of eight is 12.5 percent, shown as 12.
        EXPECT_EQ(control<QProgressBar>(Form7, "ProgressBar1")->value(), 12);  // 1 of 8 blocks
        EXPECT_EQ(keyShown(), "");
    });
    EXPECT_EQ(readFile(files / "plain.bin"), data);
    // The output is kept at exactly the one block written before the stop took effect; it is
    // neither removed nor filled up.
    EXPECT_EQ(std::filesystem::file_size(files / "plain.enc"), kJobBlockSize);
    visit(Form7, [] { EXPECT_EQ(encryptState(), kFailed); });
}

INSTANTIATE_TEST_SUITE_P(ByButtonAndByMenu, EncryptStop,
                         ::testing::Values(StopCase{"Stop", [] { click(Form7, "BitBtn3"); }},
                                           StopCase{"Menu", [] { choose(Form7, "MenuItem9"); }}),
                         [](const auto& info) { return std::string(info.param.label); });

// The source must go exactly when the box is ticked at the end: ticked and then toggled keeps it,
// unticked and then toggled deletes it.
TEST_F(EncryptFile, DeleteBoxIsReadAtTheEndOfTheJob) {
    struct Case {
        bool tickedAtStart;
        bool toggledDuringJob;
        bool sourceDeleted;
    };
    const Case cases[] = {
        {false, true, true}, {true, true, false}, {true, false, true}, {false, false, false}};
    // Two full blocks and a last one of 7 bytes, so the job lasts long enough to be interrupted
    // and also ends on an incomplete block.
    const Bytes data = randomBytes(2 * kJobBlockSize + 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "ticked " << c.tickedAtStart << ", toggled " << c.toggledDuringJob);
        visit(Form7, [&] {
            // The tick carries over from the case before, so it is changed only when it differs.
            // The first case ends ticked, which the second needs; the second ends unticked, so the
            // third has to tick it again.
            if (c.tickedAtStart != ticked(Form7)) choose(Form7, "MenuItem6");
            fillForPlainFile(data);
            DuringJob duringJob(Form7, [&] {
                if (c.toggledDuringJob) choose(Form7, "MenuItem6");
            });
            click(Form7, "Button3");
            EXPECT_TRUE(duringJob.ran());
            EXPECT_EQ(encryptState(), kKeyShown);
            EXPECT_EQ(std::filesystem::exists(files / "plain.bin"), !c.sourceDeleted);
            EXPECT_EQ(readFile(files / "plain.enc"), transformed(data, keyShown()));
            // Returns the screen to idle; the next case could not press the start button while the
            // key is displayed.
            click(Form7, "Button4");
        });
    }
}

TEST_F(EncryptFile, FailingToDeleteTheSourceLeavesTheKeyToCopy) {
    const Bytes data = randomBytes(2 * kJobBlockSize);
    visit(Form7, [&] {
        fillForPlainFile(data);
        click(Form7, "CheckBox1");
        // Someone else removes the source while it is read: deleting it at the end fails.
        DuringJob duringJob(Form7, [&] { std::filesystem::remove(files / "plain.bin"); });
        click(Form7, "Button3");
        // The output is already complete when the deletion fails, so the key must stay available
        // although the error sign is on; there is no "Ok" in this state.
        EXPECT_EQ(encryptState(), kFailedWithKey);
        click(Form7, "Button5");
        ASSERT_EQ(clipboard.size(), 1u);
        EXPECT_EQ(clipboard[0], keyShown());
    });
    // An ASSERT inside the visit leaves only the lambda, so this line runs even if nothing was
    // copied; at() then throws where [] would be undefined behaviour.
    EXPECT_EQ(readFile(files / "plain.enc"), transformed(data, clipboard.at(0)));
}

TEST_F(EncryptFile, QuittingDuringAJobLetsItFinishFirst) {
    const Bytes data = randomBytes(3 * kJobBlockSize);
    // Set inside the visit and checked after the program has ended, which proves that the code
    // after the job was really reached.
    bool finished = false;
    EXPECT_TRUE(endsTheProgram([&] {
        visit(Form7, [&] {
            fillForPlainFile(data);
            // The quit item is chosen in the middle of the job, yet the click below must return
            // with the job completed and its key displayed.
            DuringJob duringJob(Form7, [] { choose(Form7, "MenuItem10"); });
            click(Form7, "Button3");
            EXPECT_TRUE(duringJob.ran());
            finished = encryptState() == kKeyShown;
            EXPECT_EQ(readFile(files / "plain.enc"), transformed(data, keyShown()));
        });
    }));
    EXPECT_TRUE(finished);
}

TEST_F(EncryptFile, QuittingDuringAJobKeepsTheSourceWhoseKeyCanNoLongerBeRead) {
    // The job still runs to its end, but the window closes before the key text can be read off
    // it: deleting the source would lose the file.
    const Bytes data = randomBytes(3 * kJobBlockSize);
    EXPECT_TRUE(endsTheProgram([&] {
        visit(Form7, [&] {
            fillForPlainFile(data);
            click(Form7, "CheckBox1");
            DuringJob duringJob(Form7, [] { choose(Form7, "MenuItem10"); });
            click(Form7, "Button3");
            EXPECT_TRUE(duringJob.ran());
            // The job itself counts as successful; only the deletion asked for by the ticked box
            // is left out.
            EXPECT_EQ(encryptState(), kKeyShown);
        });
    }));
    EXPECT_EQ(readFile(files / "plain.bin"), data);
    // Only the size is compared, as the key was not saved before the program ended. Encryption
    // keeps the length, so equal sizes show that the output was written to its end.
    EXPECT_EQ(readFile(files / "plain.enc").size(), data.size());
}

TEST_F(EncryptFile, BoxesAndCheckBoxAreKeptBetweenVisits) {
    visit(Form7, [] {
        fillBoxes(text("/путь/к/файлу.txt"), "/tmp", text("итог.enc"), "12");
        click(Form7, "CheckBox1");
    });
    visit(Form7, [] {
        EXPECT_EQ(box(Form7, "Edit2")->text(), text("/путь/к/файлу.txt"));
        // No separator is added here, because that happens when a job is started, not when the
        // folder is typed or the screen is left.
        EXPECT_EQ(box(Form7, "Edit4")->text(), "/tmp");
        EXPECT_EQ(box(Form7, "Edit1")->text(), text("итог.enc"));
        EXPECT_EQ(box(Form7, "Edit3")->text(), "12");
        EXPECT_TRUE(ticked(Form7));
        EXPECT_EQ(encryptState(), kIdle);
    });
}

TEST_F(EncryptFile, ChooseButtonsAndTheirItemsFillTheBoxesAndACancelChangesNothing) {
    visit(Form7, [&] {
        // In each row the first flag marks a menu item as opposed to a button, and the second a
        // chooser that fills the folder box rather than the source box.
        expectChoosersFillTheirBoxes(Form7, {
                                                {"BitBtn1", false, "Edit2", false},
                                                {"MenuItem1", true, "Edit2", false},
                                                {"BitBtn2", false, "Edit4", true},
                                                {"MenuItem5", true, "Edit4", true},
                                            });
    });
}

}  // namespace
}  // namespace kavrel::testing_screens
