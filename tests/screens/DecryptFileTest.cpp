// The decrypt-file screen: its design, the job and its states, the dialogs and the "Действия"
// items; and files taken through both screens and back with the copied key.

#include <QDir>

#include "FileScreens.h"

namespace kavrel::testing_screens {
namespace {

// What the decrypt-file screen offers, as a person sees it.
struct DecryptState {
    bool start;  // "Расшифровать"
    bool back;   // "Назад"
    bool stop;   // "Стоп"
    // Image3, shown after a refused, failed or stopped job.
    bool errorSign;
    bool startItems;  // "Выбрать зашифрованный файл", "Выбрать папку расшифрованного файла",
                      // "Расшифровать"
    bool stopItem;    // "Остановить"
    bool deleteItem;  // "Отметить - удалить файл после расшифрования"
    // Lets one EXPECT_EQ compare the whole state, so a change in any control fails the test, not
    // just the one it is about.
    friend bool operator==(const DecryptState&, const DecryptState&) = default;
};

// GoogleTest finds this by argument lookup and prints the named flags as 0 or 1 instead of raw
// bytes.
void PrintTo(const DecryptState& s, std::ostream* out) {
    *out << "start " << s.start << ", back " << s.back << ", stop " << s.stop << ", error sign "
         << s.errorSign << ", start items " << s.startItems << ", stop item " << s.stopItem
         << ", delete item " << s.deleteItem;
}

// Values follow the field order of DecryptState. A finished job returns to this state too, so idle
// also means success.
constexpr DecryptState kIdle{true, true, false, false, true, false, true};
// The delete item stays visible during a job, because the choice can still be changed then.
constexpr DecryptState kRunning{false, false, true, false, false, true, true};
// Refused, or failed while opening the files: the start button can be pressed again.
constexpr DecryptState kRefused{true, true, false, true, false, false, true};
// Differs from kRefused only in the start button: after a stop the button is gone as well as its
// menu items.
constexpr DecryptState kFailed{false, true, false, true, false, false, true};

// The initialisers are positional and must stay in the field order of DecryptState; all are bool,
// so a swapped pair would still compile.
DecryptState decryptState() {
    return {shown(control(Form8, "Button3")),
            shown(control(Form8, "Button2")),
            shown(control(Form8, "BitBtn3")),
            shown(control(Form8, "Image3")),
            allShown(Form8, {"MenuItem1", "MenuItem5", "MenuItem8"}, true),
            itemShown(Form8, "MenuItem9"),
            itemShown(Form8, "MenuItem6")};
}

// Adds to the shared file-screen fixture the steps special to Form8: filling its four boxes and
// preparing an encrypted file whose plain content is known.
class DecryptFile : public FileScreens {
protected:
    // Static, so that lambdas without a capture can call it. The arguments go to Edit2, Edit4,
    // Edit5 and Edit3 in that order; the key box comes last although its number is lower.
    static void fillBoxes(const QString& source, const QString& folder, const QString& name,
                          const QString& key) {
        fill(Form8, "Edit2", source);
        fill(Form8, "Edit4", folder);
        fill(Form8, "Edit5", name);
        fill(Form8, "Edit3", key);
    }

    // A file encrypted with the key text "101101", and the boxes filled to decrypt it with the
    // key text typed.
    Bytes fillForEncryptedFile(std::size_t size, const QString& typedKey = "101101") {
        const Bytes plain = randomBytes(size, 7);
        // The file is encrypted with "101101" whatever typedKey says, so passing another key sets
        // up a mismatch on purpose.
        writeFile(files / "secret.enc", transformed(plain, "101101"));
        fillBoxes(boxPath(files / "secret.enc"), folderText(files), "secret.bin", typedKey);
        // The plain bytes are returned for comparison with the output, since the folder holds only
        // the encrypted file.
        return plain;
    }
};

// The last value of each control row and menu row is its visibility at opening. The hidden ones,
// BitBtn3, Image3 and MenuItem9, are those kIdle expects hidden, so a change to the opening state
// has to be made in both places.
TEST_F(DecryptFile, ControlsAreInPlaceWithTheirTextsFontsAndVisibility) {
    expectDesign(
        Form8,
        {
            {"Label7", "Выберите зашифрованный файл", {264, 144, 281, 19}, 16, true},
            {"Edit2", "", {48, 168, 682, 23}, 0, true},
            {"BitBtn2", "", {743, 160, 49, 42}, 0, true},
            {"Label6", "Выберите папку для расшифрованного файла", {208, 200, 376, 18}, 15, true},
            {"Edit4", "", {48, 224, 680, 23}, 0, true},
            {"BitBtn1", "", {744, 216, 48, 39}, 0, true},
            {"Label8", "Введите имя расшифрованного файла", {48, 263, 312, 18}, 15, true},
            {"Edit5", "", {360, 256, 368, 23}, 0, true},
            {"Label5", "Введите ключ расшифровки", {48, 292, 259, 23}, 17, true},
            {"Edit3", "", {312, 288, 169, 23}, 0, true},
            {"CheckBox1", "Удалить файл после расшифрования", {17, 328, 431, 28}, 20, true},
            {"Button3", "Расшифровать", {344, 400, 224, 57}, 20, true},
            {"BitBtn3", "Стоп", {720, 408, 111, 44}, 0, false},
            {"Image3", "", {8, 408, 64, 60}, 0, false},
            {"ProgressBar1", "", {0, 472, 849, 28}, 0, true},
        });
    for (const char* name : {"Edit2", "Edit3", "Edit4", "Edit5"}) {
        EXPECT_EQ(box(Form8, name)->echoMode(), QLineEdit::Normal) << name;  // shown as typed
    }
    for (const char* chooser : {"BitBtn1", "BitBtn2", "BitBtn3"}) {
        EXPECT_FALSE(control<QPushButton>(Form8, chooser)->icon().isNull()) << chooser;
    }
    auto* secondBackground = control<QLabel>(Form8, "Image2");
    // The two background pictures must cover the same area.
    EXPECT_EQ(secondBackground->geometry(), control(Form8, "Image1")->geometry());

    expectActionsMenu(Form8, {
                                 {"MenuItem1", "Выбрать зашифрованный файл", true},
                                 {"MenuItem5", "Выбрать папку расшифрованного файла", true},
                                 {"MenuItem6", "Отметить - удалить файл после расшифрования", true},
                                 {"MenuItem8", "Расшифровать", true},
                                 {"MenuItem9", "Остановить", false},
                             });
    EXPECT_EQ(decryptState(), kIdle);
}

struct RoundTrip {
    // Kept as text because it is typed into the key length box; the test turns it into a number to
    // check the copied key.
    const char* keyLength;
    std::size_t size;
    const char* name;
};

void PrintTo(const RoundTrip& trip, std::ostream* out) {
    *out << "key length " << trip.keyLength << ", " << trip.size << " bytes";
}

// Takes the file helpers from DecryptFile and the case from WithParamInterface.
class FileRoundTrip : public DecryptFile, public ::testing::WithParamInterface<RoundTrip> {};

// Encrypts on Form7, takes the key only from the clipboard and decrypts on Form8. Separate folders
// for the original, the encrypted and the decrypted file keep the three from overwriting each
// other, so the original can be checked at the end.
TEST_P(FileRoundTrip, EncryptedFileDecryptsWithTheCopiedKey) {
    const RoundTrip& trip = GetParam();
    const Bytes plain = randomBytes(trip.size, 3);
    const QString name = text(trip.name);
    writeFile(files / name.toStdString(), plain);
    TempDir encryptedFolder;
    TempDir decryptedFolder;

    visit(Form7, [&] {
        fill(Form7, "Edit2", boxPath(files / name.toStdString()));
        fill(Form7, "Edit4", folderText(encryptedFolder));
        fill(Form7, "Edit1", name + ".enc");
        fill(Form7, "Edit3", trip.keyLength);
        click(Form7, "Button3");
        click(Form7, "Button5");
        click(Form7, "Button4");
    });
    // An ASSERT, because clipboard[0] is read next and must exist.
    ASSERT_EQ(clipboard.size(), 1u);
    const QString key = clipboard[0];
    EXPECT_EQ(key.size(), QString(trip.keyLength).toInt());
    const Bytes encrypted = readFile(encryptedFolder / (name + ".enc").toStdString());
    // Checked against the test's own calculation, so that two screens wrong in the same way cannot
    // pass by undoing each other. The same helper serves both directions: here plain to encrypted,
    // in the refusal test encrypted to plain.
    EXPECT_EQ(encrypted, transformed(plain, key));
    // An empty file encrypts to an empty file, where the two are rightly equal.
    if (!plain.empty()) {
        EXPECT_NE(encrypted, plain);
    }

    visit(Form8, [&] {
        fill(Form8, "Edit2", boxPath(encryptedFolder / (name + ".enc").toStdString()));
        fill(Form8, "Edit4", folderText(decryptedFolder));
        fill(Form8, "Edit5", name);
        // Pasted, as a person takes it from the clipboard.
        box(Form8, "Edit3")->clear();
        // insert() obeys the box's maximum length, as a paste does. With Qt's default of 32767,
        // the 40000-character key would lose its end and the decrypted file would differ.
        box(Form8, "Edit3")->insert(key);
        click(Form8, "Button3");
        EXPECT_EQ(decryptState(), kIdle);
    });
    EXPECT_EQ(readFile(decryptedFolder / name.toStdString()), plain);
    EXPECT_EQ(readFile(files / name.toStdString()), plain);
}

// The first size leaves a last block of 5 bytes. With 70000 bytes the file outlasts its
// 40000-character key; with 3000 bytes it uses only the start of a key of 1048576. Cases are named
// by index because GoogleTest allows only letters, digits and underscores in names, so moving a
// row renames its test.
INSTANTIATE_TEST_SUITE_P(KeyLengthsAndSizes, FileRoundTrip,
                         ::testing::Values(RoundTrip{"6", 3 * kJobBlockSize + 5, "plain.bin"},
                                           RoundTrip{"2", 1000, "два.txt"},
                                           RoundTrip{"6", 0, "empty"},
                                           // Longer than an edit box holds unless told otherwise.
                                           RoundTrip{"40000", 70000, "long key"},
                                           RoundTrip{"1048576", 3000, "longest key"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// All cases run in a single visit without a reset between them, so each one also proves that the
// screen can start again after the refusal before it.
TEST_F(DecryptFile, RefusalAndOpeningFailuresKeepTheStartButton) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> fillIn;
        // Whether the message replaces the text of the source box; otherwise the typed path must
        // stay there.
        bool sameFileMessage;
    };
    const Case cases[] = {
        {"the source as output",
         [](const TempDir& dir) {
             fillBoxes(boxPath(dir / "secret.enc"), folderText(dir), "secret.enc", "1011");
         },
         true},
        {"all boxes empty", [](const TempDir&) { fillBoxes("", "", "", ""); }, true},
        {"missing source",
         [](const TempDir& dir) {
             fillBoxes(boxPath(dir / "missing.enc"), folderText(dir), "out.bin", "1011");
         },
         false},
        {"empty source box",
         [](const TempDir& dir) { fillBoxes("", folderText(dir), "out.bin", "1011"); }, false},
        {"empty name: the output would be the folder itself",
         [](const TempDir& dir) {
             fillBoxes(boxPath(dir / "secret.enc"), folderText(dir), "", "1011");
         },
         false},
        {"missing folder",
         [](const TempDir& dir) {
             fillBoxes(boxPath(dir / "secret.enc"), boxPath(dir / "nowhere"), "out.bin", "1011");
         },
         false},
        {"the source named another way",
         [](const TempDir& dir) {
             // The output path contains "/./" and so differs as text from the source path, though
             // both name one file. The message does not appear, but the job must still be refused
             // before it opens the source for writing.
             fillBoxes(boxPath(dir / "secret.enc"), boxPath(dir / "."), "secret.enc", "1011");
         },
         false},
    };
    const Bytes data = randomBytes(5000);
    writeFile(files / "secret.enc", data);
    visit(Form8, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.fillIn(files);
            // Read before the click, because a refusal may put its message into this box.
            const QString typedSource = box(Form8, "Edit2")->text();
            click(Form8, "Button3");
            EXPECT_EQ(decryptState(), kRefused);
            EXPECT_EQ(box(Form8, "Edit2")->text(),
                      c.sameFileMessage ? text("Расшифровать файл в самого себя невозможно")
                                        : typedSource);
            // A refused job must leave no empty or partial output behind.
            EXPECT_EQ(namesIn(files.path()), std::vector<std::string>{"secret.enc"});
            // Matters most in the cases where the output is the source itself: opening it for
            // writing would have emptied it.
            EXPECT_EQ(readFile(files / "secret.enc"), data);
        }
        // The job adds a separator to the folder typed, even when it is then refused. The text
        // here comes from the last case, so this line depends on the order of the cases.
        EXPECT_EQ(box(Form8, "Edit4")->text(), boxPath(files / ".") + folderSeparator());
        // A successful job brings back the start items and hides the error sign.
        fillBoxes(boxPath(files / "secret.enc"), folderText(files) + folderSeparator(), "plain.bin",
                  "1011");
        click(Form8, "Button3");
        EXPECT_EQ(decryptState(), kIdle);
        // The folder was typed with its separator already, and a second one must not be added.
        EXPECT_EQ(box(Form8, "Edit4")->text(), folderText(files) + folderSeparator());
        // The source was never encrypted; it is arbitrary bytes, and the job transforms whatever
        // it is given.
        EXPECT_EQ(readFile(files / "plain.bin"), transformed(data, "1011"));
    });
}

// An empty key box cannot decrypt a byte: the job is refused before the output is touched, so an
// existing file of that name keeps its content.
TEST_F(DecryptFile, EmptyKeyIsRefusedBeforeAnExistingOutputIsTouched) {
    // The name secret.bin must match the one fillForEncryptedFile types, or the job would not meet
    // this file.
    const std::string kept = "kept as it was";
    writeFile(files / "secret.bin", kept);
    visit(Form8, [&] {
        fillForEncryptedFile(3000, "");
        click(Form8, "Button3");
        EXPECT_EQ(decryptState(), kRefused);
    });
    EXPECT_EQ(readFile(files / "secret.bin"), Bytes(kept.begin(), kept.end()));
}

// With no bytes to decrypt no key is needed, so the refusal of an empty key must not reach an
// empty source.
TEST_F(DecryptFile, EmptySourceSucceedsEvenWithAnEmptyKey) {
    visit(Form8, [&] {
        fillForEncryptedFile(0, "");
        click(Form8, "Button3");
        EXPECT_EQ(decryptState(), kIdle);
    });
    // file_size throws for a missing file, so this also proves that the output was created.
    EXPECT_EQ(std::filesystem::file_size(files / "secret.bin"), 0u);
}

TEST_F(DecryptFile, EmptyFolderBoxWritesIntoTheCurrentFolder) {
    // The current folder belongs to the whole process, so it is saved here and put back at the end
    // for the tests that follow.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folderText(files)));
    visit(Form8, [&] {
        const Bytes plain = fillForEncryptedFile(100);
        // Must follow fillForEncryptedFile, which fills the folder box itself.
        fill(Form8, "Edit4", "");
        click(Form8, "Button3");
        EXPECT_EQ(decryptState(), kIdle);
        // An empty box gets no separator: a lone "/" would name the root folder instead of the
        // current one.
        EXPECT_EQ(box(Form8, "Edit4")->text(), "");
        EXPECT_EQ(readFile(files / "secret.bin"), plain);
    });
    QDir::setCurrent(previous);
}

class DecryptStop : public DecryptFile, public ::testing::WithParamInterface<StopCase> {};

// The stop arrives after the first of eight blocks. That block is still written and nothing after
// it, so the output is the first kJobBlockSize bytes of the plain file, and the bar stands at 100
// / 8 = 12.5, cut to 12.
TEST_P(DecryptStop, OutputHoldsExactlyTheProcessedBlock) {
    Bytes plain;
    visit(Form8, [&] {
        plain = fillForEncryptedFile(kEightBlocks);
        click(Form8, "CheckBox1");  // a stopped job never deletes
        // Must be created before the click and outlive it, because the job runs inside the click
        // and calls back from there.
        DuringJob duringJob(Form8, [] {
            EXPECT_EQ(decryptState(), kRunning);
            GetParam().stop();
        });
        click(Form8, "Button3");
        // Without this check, a job that never called back would silently skip the checks inside
        // the lambda.
        EXPECT_TRUE(duringJob.ran());
        EXPECT_EQ(decryptState(), kFailed);
        EXPECT_EQ(control<QProgressBar>(Form8, "ProgressBar1")->value(), 12);
    });
    EXPECT_EQ(readFile(files / "secret.bin"), Bytes(plain.begin(), plain.begin() + kJobBlockSize));
    EXPECT_TRUE(std::filesystem::exists(files / "secret.enc"));
    // The failed state is kept after the screen is closed and opened again.
    visit(Form8, [] { EXPECT_EQ(decryptState(), kFailed); });
}

// The button and the menu item must stop the job alike, so both go through the same test.
INSTANTIATE_TEST_SUITE_P(ByButtonAndByMenu, DecryptStop,
                         ::testing::Values(StopCase{"Stop", [] { click(Form8, "BitBtn3"); }},
                                           StopCase{"Menu", [] { choose(Form8, "MenuItem9"); }}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DecryptFile, DeleteBoxTickedDuringTheJobDeletesTheSource) {
    visit(Form8, [&] {
        // More than one block, so that work is left when the item is chosen. The box is clear at
        // the start, and the deletion shows that the job goes by its state at the end.
        const Bytes plain = fillForEncryptedFile(2 * kJobBlockSize + 1);
        DuringJob duringJob(Form8, [] { choose(Form8, "MenuItem6"); });
        choose(Form8, "MenuItem8");  // "Расшифровать"
        EXPECT_TRUE(duringJob.ran());
        EXPECT_EQ(decryptState(), kIdle);
        EXPECT_FALSE(std::filesystem::exists(files / "secret.enc"));
        EXPECT_EQ(readFile(files / "secret.bin"), plain);
    });
}

TEST_F(DecryptFile, AKeyKavrelCannotHaveDrawnIsRefusedWhenTheSourceIsToBeDeleted) {
    // A blank pasted with the key: decrypted, the file would be garbage, and the encrypted one,
    // deleted, was its only copy. Without the delete box the same key is taken as it is.
    visit(Form8, [&] {
        fillForEncryptedFile(2 * kJobBlockSize + 1, "101101 ");
        // Ticks the delete box, which is what makes the job look closely at the key.
        choose(Form8, "MenuItem6");
        click(Form8, "Button3");
        EXPECT_EQ(decryptState(), kRefused);
        EXPECT_TRUE(std::filesystem::exists(files / "secret.enc"));
        // The refusal comes before the output is created.
        EXPECT_FALSE(std::filesystem::exists(files / "secret.bin"));
    });
    visit(Form8, [&] {
        // The box is still ticked from the first visit, so choosing the item again clears it. The
        // paths and the key with its blank are kept as well and need no retyping.
        choose(Form8, "MenuItem6");  // the box cleared again
        click(Form8, "Button3");
        EXPECT_EQ(decryptState(), kIdle);
        // Only the file's existence is checked, since the key typed is not the one it was
        // encrypted with.
        EXPECT_TRUE(std::filesystem::exists(files / "secret.bin"));
    });
}

TEST_F(DecryptFile, QuittingDuringAJobLetsItFinishFirst) {
    Bytes plain;
    EXPECT_TRUE(endsTheProgram([&] {
        visit(Form8, [&] {
            plain = fillForEncryptedFile(3 * kJobBlockSize);
            // Asks to quit from inside the running job. The idle state afterwards and the complete
            // output show that the job was neither stopped nor cut short.
            DuringJob duringJob(Form8, [] { choose(Form8, "MenuItem10"); });
            click(Form8, "Button3");
            EXPECT_TRUE(duringJob.ran());
            EXPECT_EQ(decryptState(), kIdle);
        });
    }));
    EXPECT_EQ(readFile(files / "secret.bin"), plain);
}

TEST_F(DecryptFile, BoxesAndCheckBoxAreKeptBetweenVisits) {
    visit(Form8, [] {
        // The paths need not exist, as no job is started. The key holds a blank and letters,
        // showing that the box keeps any text and leaves judging it to the job.
        fillBoxes(text("/путь/файл.enc"), "/tmp", text("файл"), text("10 1ключ"));
        choose(Form8, "MenuItem6");
    });
    visit(Form8, [] {
        EXPECT_EQ(box(Form8, "Edit2")->text(), text("/путь/файл.enc"));
        EXPECT_EQ(box(Form8, "Edit4")->text(), "/tmp");
        EXPECT_EQ(box(Form8, "Edit5")->text(), text("файл"));
        EXPECT_EQ(box(Form8, "Edit3")->text(), text("10 1ключ"));
        EXPECT_TRUE(ticked(Form8));
        EXPECT_EQ(decryptState(), kIdle);
    });
}

TEST_F(DecryptFile, ChooseButtonsAndTheirItemsFillTheBoxesAndACancelChangesNothing) {
    visit(Form8, [&] {
        // In each row the first flag tells a menu item from a button, and the second a folder
        // dialog from a file dialog. Button and item are paired, so both ways of choosing must
        // fill the same box.
        expectChoosersFillTheirBoxes(Form8, {
                                                {"BitBtn2", false, "Edit2", false},
                                                {"MenuItem1", true, "Edit2", false},
                                                {"BitBtn1", false, "Edit4", true},
                                                {"MenuItem5", true, "Edit4", true},
                                            });
    });
}

}  // namespace
}  // namespace kavrel::testing_screens
