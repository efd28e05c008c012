// The archive encryption screen: its file list, the packing job and its states, Stop, the delete
// check box and the lists it refuses.

#include <QHeaderView>

#include "ArchiveScreenFixture.h"
#include "archive/ArchiveFormat.h"
#include "support/ReferenceArchive.h"

namespace kavrel::testing_screens {
namespace {

using testing_support::filesIn;
using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::unpackInto;

// Because pack() returns only when the job has ended, a test that wants to see or disturb the
// running screen must install its hook first: a valueChanged connection, onProgress or DuringJob.
// Whatever follows pack() sees the end state.
class ArchiveEncryption : public ArchiveScreenTest {
protected:
    // Clicks "Зашифровать"; the job runs to its end inside the click.
    static void pack() { click(Form10, "Button1"); }
};

// Geometry is compared whether or not a control is visible at the moment, so controls that share a
// place have to be exempted by name. The pairs are listed in both directions because the inner
// loops meet two controls as (first, second) and again as (second, first).
TEST_F(ArchiveEncryption, ControlsOfBothScreensShowInFullWithoutOverlapping) {
    // Controls that take turns at one place: the start button and "ОК", "Назад" and Stop.
    const std::set<std::pair<QString, QString>> takingTurns = {{"Button1", "Button3"},
                                                               {"Button2", "BitBtn5"},
                                                               {"Button3", "Button1"},
                                                               {"BitBtn5", "Button2"}};
    // The casts give the braced list one element type; without them two different form pointers
    // would not deduce to a common list.
    for (QMainWindow* screen :
         {static_cast<QMainWindow*>(Form10), static_cast<QMainWindow*>(Form11)}) {
        QWidget* client = screen->centralWidget();
        std::vector<QWidget*> controls;
        // Direct children only: their geometry is in the client's own coordinates, so it can be
        // compared with client->rect() and with one another. A nested child would report a
        // position relative to its own parent.
        for (QWidget* child : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->objectName() != "Image1") controls.push_back(child);
        }
        for (QWidget* first : controls) {
            EXPECT_TRUE(client->rect().contains(first->geometry()))
                << first->objectName().toStdString();
            // Texts show in full.
            if (auto* label = qobject_cast<QLabel*>(first); label && !label->text().isEmpty()) {
                // Polishing applies the style and font first; a size hint taken before that could
                // be measured with another font than the one shown.
                label->ensurePolished();
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            }
            if (auto* box = qobject_cast<QCheckBox*>(first)) {
                box->ensurePolished();
                EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
            }
            for (QWidget* second : controls) {
                // A control always intersects itself, so that pair is skipped along with the
                // exempted ones.
                if (first == second ||
                    takingTurns.contains({first->objectName(), second->objectName()})) {
                    continue;
                }
                EXPECT_FALSE(first->geometry().intersects(second->geometry()))
                    << first->objectName().toStdString() << " overlaps "
                    << second->objectName().toStdString();
            }
        }
    }
    // The exemption above would also let these pairs overlap partly. These checks require the same
    // rectangle, so the place does not shift when one control replaces the other.
    EXPECT_EQ(control(Form10, "Button3")->geometry(), control(Form10, "Button1")->geometry());
    EXPECT_EQ(control(Form10, "BitBtn5")->geometry(), control(Form10, "Button2")->geometry());
    EXPECT_EQ(control(Form11, "BitBtn5")->geometry(), control(Form11, "Button2")->geometry());
}

TEST_F(ArchiveEncryption, StartsIdleWithOneEmptyRowUnderTheTitleRow) {
    EXPECT_EQ(visibilityOf(Form10, encryptionIdle()), encryptionIdle());
    QTableWidget* list = grid();
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), text("Имя файла"));
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), text("Путь к файлу"));
    EXPECT_EQ(list->columnWidth(0), 150);
    EXPECT_EQ(list->columnWidth(1), 377);
    EXPECT_EQ(list->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    // gridRows() reports the title row nowhere: one pair of empty strings means one empty row,
    // which is also the selected row 0.
    EXPECT_EQ(gridRows(), (std::vector<std::pair<QString, QString>>{{"", ""}}));
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(control<QLineEdit>(Form10, "Edit4")->text(), "6");
    EXPECT_FALSE(control<QCheckBox>(Form10, "CheckBox1")->isChecked());
    EXPECT_TRUE(control<QLineEdit>(Form10, "Edit1")->isReadOnly());
}

TEST_F(ArchiveEncryption, AddAndRemoveFollowTheSelectedRow) {
    const QString folder = pathText(sources()) + folderSeparator();
    // Empty files are enough, since nothing is packed here.
    const auto a = sourceFile("а.txt", {}), b = sourceFile("b", {}), c = sourceFile("c c", {});
    using Rows = std::vector<std::pair<QString, QString>>;
    visit(Form10, [&] {
        // Counting the dialogs tells a cancelled dialog apart from a button that did nothing: the
        // list looks the same after both.
        int asked = 0;
        seams().openFile = [&asked](QWidget*) {
            ++asked;
            return std::optional<QString>();
        };
        click(Form10, "SpeedButton1");  // cancelled: nothing added
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(gridRows(), (Rows{{"", ""}}));

        addThroughDialog(a);  // fills the empty selected row
        EXPECT_EQ(gridRows(), (Rows{{text("а.txt"), folder}}));
        addThroughDialog(b);  // below the selected row, and selected
        EXPECT_EQ(grid()->currentRow(), 1);
        // Selecting row 0 again puts the next file between the two: "c c" lands in row 1 and
        // pushes "b" to row 2. Had the selection stayed on "b", adding below the selected row
        // would look the same as adding at the end.
        grid()->setCurrentCell(0, 0);
        addThroughDialog(c);
        EXPECT_EQ(gridRows(), (Rows{{text("а.txt"), folder}, {"c c", folder}, {"b", folder}}));
        EXPECT_EQ(grid()->currentRow(), 1);

        seams().openFile = [](QWidget*) { return std::optional<QString>(); };
        click(Form10, "SpeedButton1");  // cancelled after earlier files: nothing changes
        EXPECT_EQ(gridRows(), (Rows{{text("а.txt"), folder}, {"c c", folder}, {"b", folder}}));

        click(Form10, "SpeedButton2");  // the selected row, "c c"
        EXPECT_EQ(gridRows(), (Rows{{text("а.txt"), folder}, {"b", folder}}));
        // After the removal the rows are "а.txt" and "b". The cell chosen is in the path column,
        // which shows that the whole row counts as selected, whichever of its cells is current.
        grid()->setCurrentCell(0, 1);
        choose(Form10, "MenuItem9");
        EXPECT_EQ(gridRows(), (Rows{{"b", folder}}));
        click(Form10, "SpeedButton2");  // the last file leaves one empty row
        EXPECT_EQ(gridRows(), (Rows{{"", ""}}));
        click(Form10, "SpeedButton2");  // the lone empty row stays
        EXPECT_EQ(gridRows(), (Rows{{"", ""}}));

        addThroughDialog(b);
        // The lone empty row was filled by "b", so this file goes below it. The menu item follows
        // the same rule as the button.
        seams().openFile = [&](QWidget*) { return std::optional<QString>(pathText(a)); };
        choose(Form10, "MenuItem8");
        EXPECT_EQ(gridRows(), (Rows{{"b", folder}, {text("а.txt"), folder}}));
    });
}

TEST_F(ArchiveEncryption, KeyboardAddsAndDeletesRowsAsTheGridDoes) {
    const QString folder = pathText(sources()) + folderSeparator();
    using Rows = std::vector<std::pair<QString, QString>>;
    visit(Form10, [&] {
        QTableWidget* list = grid();
        // Down adds a row only when the last row has text, so repeated presses on an empty list do
        // not pile up empty rows.
        QTest::keyClick(list, Qt::Key_Down);  // on the empty last row: nothing to add
        EXPECT_EQ(gridRows(), (Rows{{"", ""}}));
        typeIntoCell(0, 0, "a");
        typeIntoCell(0, 1, folder);
        EXPECT_EQ(gridRows(), (Rows{{"a", folder}}));
        QTest::keyClick(list, Qt::Key_Down);  // past a filled last row: a new row
        EXPECT_EQ(gridRows(), (Rows{{"a", folder}, {"", ""}}));
        EXPECT_EQ(list->currentRow(), 1);
        // Only the name is typed, so the row can be recognised as "b" with an empty path when it
        // moves below.
        typeIntoCell(1, 0, "b");
        list->setCurrentCell(0, 0);
        // Insert puts the empty row at the selected row's place plus one here: from row 0 the new
        // row is 1, it becomes current, and "b" moves to row 2.
        QTest::keyClick(list, Qt::Key_Insert);
        EXPECT_EQ(gridRows(), (Rows{{"a", folder}, {"", ""}, {"b", ""}}));
        EXPECT_EQ(list->currentRow(), 1);
        // Ctrl+Delete takes out the current row, which is the empty one just inserted, and leaves
        // both typed rows.
        QTest::keyClick(list, Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(gridRows(), (Rows{{"a", folder}, {"b", ""}}));
    });
}

TEST_F(ArchiveEncryption, AddButtonStopsAt254Files) {
    const auto file = sourceFile("один", {1});
    visit(Form10, [&] {
        int asked = 0;
        seams().openFile = [&](QWidget*) {
            ++asked;
            return std::optional<QString>(pathText(file));
        };
        // The first click fills the initial empty row, so n clicks give n rows up to 254 and the
        // last six clicks must change nothing. The same file is added each time: the list itself
        // accepts duplicates.
        for (int n = 0; n < 260; ++n) click(Form10, "SpeedButton1");
        EXPECT_EQ(grid()->rowCount(), 254);
        EXPECT_EQ(asked, 254);  // no dialog, no message once the list is full
        EXPECT_TRUE(reported.empty());
        // Removing one row brings the list to 253, so the next click asks again: the dialog count
        // goes from 254 to 255 while the list returns to 254 rows.
        click(Form10, "SpeedButton2");
        click(Form10, "SpeedButton1");
        EXPECT_EQ(grid()->rowCount(), 254);
        EXPECT_EQ(asked, 255);
    });
}

TEST_F(ArchiveEncryption, HandTypedRowsArePackedWithPerFileProgressAndTheKeyShownOnce) {
    // The sizes are whole numbers of job blocks so that the progress steps come out exactly: two
    // blocks give steps of 50, four blocks give steps of 25.
    const Bytes first = randomBytes(2 * kJobBlockSize, 1),
                second = randomBytes(4 * kJobBlockSize, 2);
    sourceFile("первый", first);
    sourceFile("второй", second);
    const std::filesystem::path output = work / "архивы";
    std::filesystem::create_directory(output);
    std::vector<int> bar;
    Visibility whileRunning;
    QString key, copied;
    visit(Form10, [&] {
        typeIntoCell(0, 0, text("первый"));
        typeIntoCell(0, 1,
                     pathText(sources()) + folderSeparator());  // typed with its final separator
        // The second row must exist before it can be typed into; Down past the filled first row
        // creates it.
        QTest::keyClick(grid(), Qt::Key_Down);
        typeIntoCell(1, 0, text("второй"));
        typeIntoCell(1, 1, pathText(sources()) + folderSeparator());
        type(Form10, "Edit5", pathText(output));  // no final separator
        type(Form10, "Edit2", text("архив.bin"));
        QObject::connect(control<QProgressBar>(Form10, "ProgressBar1"), &QProgressBar::valueChanged,
                         [&](int value) {
                             bar.push_back(value);
                             // Only the first change of the bar takes the snapshot, so it shows
                             // the screen in the middle of the first file, at 50.
                             if (whileRunning.empty()) {
                                 whileRunning = visibilityOf(Form10, encryptionRunning());
                             }
                         });
        pack();
        // Starting the job completes the folder typed without its final separator, and the box
        // shows the completed form.
        EXPECT_EQ(control<QLineEdit>(Form10, "Edit5")->text(),
                  pathText(output) + folderSeparator());
        EXPECT_EQ(visibilityOf(Form10, encryptionSucceeded()), encryptionSucceeded());
        // The key is read while the success state still shows it, before "ОК" returns the screen
        // to idle.
        key = control<QLineEdit>(Form10, "Edit1")->text();
        copied = copyKey();
        // Replaced after the key has been copied, so a clipboard write caused by "ОК" fails the
        // test.
        seams().setClipboardData = [&](std::unique_ptr<QMimeData>) {
            ADD_FAILURE() << "copied again";
        };
        choose(Form10, "MenuItem13");  // "ОК"
        EXPECT_EQ(visibilityOf(Form10, encryptionIdle()), encryptionIdle());
    });
    EXPECT_EQ(whileRunning, encryptionRunning());
    // The bar is scaled to the current file, not to the whole job. It reports no 0 between files:
    // the change after 100 is the second file's 25.
    EXPECT_EQ(bar, (std::vector<int>{50, 100, 25, 50, 75, 100}));  // 0 ... 100 for each file
    // Six digits, matching the default "6" in the key-length box, which this test leaves alone.
    EXPECT_TRUE(QRegularExpression("^[01]{6}$").match(key).hasMatch()) << key.toStdString();
    EXPECT_EQ(copied, key);
    EXPECT_TRUE(std::filesystem::exists(sources() / utf8Path("первый")));  // not asked to delete
    const std::filesystem::path unpacked = work / "распаковано";
    std::filesystem::create_directory(unpacked);
    // Unpacking with the key read from the screen proves that the key shown is the one the files
    // were packed with, and that both the contents and the Cyrillic names survive.
    const auto result = unpackInto(output / utf8Path("архив.bin"), key.toStdString(), unpacked);
    EXPECT_TRUE(result.done) << result.error;
    EXPECT_EQ(result.files, (Files{{"первый", first}, {"второй", second}}));
    EXPECT_TRUE(reported.empty());
}

class ArchiveEncryptionStop : public ArchiveEncryption,
                              public ::testing::WithParamInterface<StopCase> {};

TEST_P(ArchiveEncryptionStop, DuringTheSecondFileKeepsWhatWasWrittenAndDeletesNothing) {
    // Three blocks give the second file progress values below 100, so there is a moment to stop
    // while part of it is still unwritten.
    const Bytes first = randomBytes(1000, 3), second = randomBytes(3 * kJobBlockSize, 4);
    const auto a = sourceFile("первый", first), b = sourceFile("второй", second);
    const std::filesystem::path archive = work / "архив";
    Visibility whileRunning;
    visit(Form10, [&] {
        fillEncryptionScreen({a, b}, work.path(), text("архив"));
        click(Form10, "CheckBox1");  // delete the files after packing
        // The first file is done when the bar first reaches 100; the second file moves it again.
        bool firstDone = false;
        // The assignment inside the condition remembers that 100 was seen. At the value 100
        // firstDone turns true but value < 100 is false, so nothing happens; at the next lower
        // value both hold and the job is stopped. Values below 100 during the first file do not
        // count, as firstDone is still false.
        onProgress(
            Form10,
            [&](int value) { return (firstDone = firstDone || value == 100) && value < 100; },
            [&] {
                whileRunning = visibilityOf(Form10, encryptionRunning());
                GetParam().stop();
            });
        pack();
        EXPECT_EQ(visibilityOf(Form10, encryptionFailed()), encryptionFailed());
        EXPECT_EQ(control<QLineEdit>(Form10, "Edit1")->text(), "");  // no key to show
    });
    EXPECT_EQ(whileRunning, encryptionRunning());
    // Both sources stay although the delete box is ticked, because the job did not complete.
    EXPECT_EQ(readFile(a), first);
    EXPECT_EQ(readFile(b), second);

    // The count byte, both names ("первый" and "второй", six bytes each in windows-1251), all of
    // the first file and part of the second, each segment closed by its marker but the last.
    const Bytes written = readFile(archive);
    // Here 1 + (6 + 5) * 2 + 1000 + 5 = 1028: the count byte, two names with their five-byte
    // markers, then the first file's content with its marker. The second file's content starts at
    // this offset.
    const std::size_t secondAt = 1 + (6 + 5) * 2 + first.size() + 5;
    // This check ends the test on failure, because the marker checks below read the archive at
    // offsets just under secondAt.
    ASSERT_GT(written.size(), secondAt);
    EXPECT_LT(written.size(), secondAt + second.size());
    // Two files are stored as 3, so the byte is not the plain number of files.
    EXPECT_EQ(written[0], 3);
    // The markers follow the first name (1 + 6 = 7), the second name (7 + 5 + 6 = 18) and the
    // first content (1028 - 5 = 1023).
    for (std::size_t markerAt : {std::size_t{7}, std::size_t{18}, secondAt - 5}) {
        EXPECT_EQ(Bytes(written.begin() + markerAt, written.begin() + markerAt + 5),
                  ::reference::kMarker);
    }
    // Both contents are ciphered from the start of the key stream: the same masks on both.
    for (std::size_t n = 0; n < first.size(); ++n) {
        // XOR of a ciphered byte with its plain byte gives the mask used on it. The first content
        // starts at 1 + 22 = 23, after the count byte and the names. Equal masks at equal
        // distances from each start show that the key stream begins again for the second file.
        ASSERT_EQ(written[1 + 22 + n] ^ first[n], written[secondAt + n] ^ second[n]) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(ByButtonAndMenu, ArchiveEncryptionStop,
                         ::testing::Values(StopCase{"StopButton", [] { click(Form10, "BitBtn5"); }},
                                           StopCase{"StopMenuItem",
                                                    [] { choose(Form10, "MenuItem7"); }}),
                         caseLabel);

class ArchiveEncryptionDelete : public ArchiveEncryption,
                                public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(ArchiveEncryptionDelete, TheBoxIsReadOnceTheArchiveIsComplete) {
    const DeleteCase& deleteCase = GetParam();
    const Bytes first = randomBytes(2 * kJobBlockSize, 5), second = {'x'};
    const auto a = sourceFile("а", first), b = sourceFile("б", second);
    QString key;
    visit(Form10, [&] {
        fillEncryptionScreen({a, b}, work.path(), text("архив"));
        if (deleteCase.tickedBefore) choose(Form10, "MenuItem6");
        if (deleteCase.clickedDuringJob) {
            // The condition accepts any progress value, so the click comes while the job is
            // running. It toggles the box: one ticked before the job becomes unticked, and the
            // state at the end decides about deletion.
            onProgress(
                Form10, [](int) { return true; }, [] { click(Form10, "CheckBox1"); });
        }
        pack();
        EXPECT_EQ(visibilityOf(Form10, encryptionSucceeded()), encryptionSucceeded());
        key = control<QLineEdit>(Form10, "Edit1")->text();
    });
    EXPECT_EQ(std::filesystem::exists(a), !deleteCase.deleted);
    EXPECT_EQ(std::filesystem::exists(b), !deleteCase.deleted);
    // The archive must unpack completely whether or not the sources were deleted.
    const auto result = unpackInto(work / "архив", key.toStdString(), work / "исходные");
    EXPECT_TRUE(result.done) << result.error;
    EXPECT_EQ(result.files, (Files{{"а", first}, {"б", second}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveEncryptionDelete, ::testing::ValuesIn(kDeleteCases),
                         caseLabel);

TEST_F(ArchiveEncryption, QuittingDuringAJobKeepsTheFilesWhoseKeyCanNoLongerBeRead) {
    const Bytes first = randomBytes(3 * kJobBlockSize, 5);
    const auto a = sourceFile("а", first);
    EXPECT_TRUE(endsTheProgram([&] {
        visit(Form10, [&] {
            fillEncryptionScreen({a}, work.path(), text("архив"));
            choose(Form10, "MenuItem6");  // the delete box
            // The object must be alive while pack() runs, so it is created first and stays in
            // scope. Checking ran() afterwards keeps the test from passing when the quit was never
            // chosen.
            DuringJob duringJob(Form10, [] { choose(Form10, "MenuItem10"); });
            pack();
            EXPECT_TRUE(duringJob.ran());
            EXPECT_EQ(visibilityOf(Form10, encryptionSucceeded()), encryptionSucceeded());
        });
    }));
    // The job still succeeds and the delete box is ticked, yet the source stays: with the program
    // ending, the key on the screen is lost, and the source is the only readable copy.
    EXPECT_EQ(readFile(a), first);
    EXPECT_TRUE(std::filesystem::exists(work / "архив"));
}

TEST_F(ArchiveEncryption, AFailedDeletionKeepsTheKeyOnScreenAndShowsTheErrorSign) {
    // One byte takes the first file straight to 100, while two blocks give the second a step at
    // 50. The first value below 100 therefore means the first file is already packed and can be
    // removed.
    const Bytes first = {'1'}, second = randomBytes(2 * kJobBlockSize, 6);
    const auto a = sourceFile("а", first), b = sourceFile("б", second);
    QString key;
    visit(Form10, [&] {
        fillEncryptionScreen({a, b}, work.path(), text("архив"));
        click(Form10, "CheckBox1");
        // Someone else removes the first file once it is packed: it cannot be deleted.
        onProgress(
            Form10, [](int value) { return value < 100; }, [&] { std::filesystem::remove(a); });
        pack();
        EXPECT_EQ(visibilityOf(Form10, encryptionState(false, false, true, true)),
                  encryptionState(false, false, true, true));
        key = control<QLineEdit>(Form10, "Edit1")->text();
        EXPECT_EQ(copyKey(), key);
    });
    // This file could have been deleted, but the failure on the first one leaves it in place.
    EXPECT_TRUE(std::filesystem::exists(b));
    // A failed deletion does not spoil the archive: both files unpack with the key, including the
    // one that vanished from the disk.
    const auto result = unpackInto(work / "архив", key.toStdString(), work / "исходные");
    EXPECT_TRUE(result.done) << result.error;
    EXPECT_EQ(result.files, (Files{{"а", first}, {"б", second}}));
    EXPECT_TRUE(reported.empty());
}

// A list or a box that the job refuses before it creates the archive, and how to get there.
struct Refusal {
    const char* label;
    // Fills the screen; files go into `sources`, the archive (when named) there too.
    void (*fill)(const std::filesystem::path& sources);
    // Null leaves the box at the value the screen already has.
    const char* keyLength = nullptr;  // then typed into the key-length box, when given
    // Lets the test skip the case on systems where symbolic links cannot be created.
    bool makesALink = false;
};

// GoogleTest finds this overload by the argument's namespace and prints the label instead of the
// raw bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.label; }

void writeSource(const std::filesystem::path& path) {
    testing_support::writeFile(path, std::string("содержимое"));
}

// The file "первый" listed, the archive "архив" beside it, key length 6.
void oneFileListed(const std::filesystem::path& sources) {
    writeSource(sources / utf8Path("первый"));
    // The path is captured by value because the seam outlives this function. It stays installed,
    // so further clicks on the add button list the same file again, which the case with too many
    // files relies on.
    seams().openFile = [sources](QWidget*) {
        return std::optional<QString>(pathText(sources / utf8Path("первый")));
    };
    click(Form10, "SpeedButton1");
    auto* folder = control<QLineEdit>(Form10, "Edit5");
    folder->setText(pathText(sources));
    control<QLineEdit>(Form10, "Edit2")->setText(text("архив"));
}

// Apart from the first, the cases start from oneFileListed, a screen that is otherwise complete,
// and then change one thing. The refusal can then come only from that change. The key-length cases
// change nothing but the length.
const Refusal kRefusals[] = {
    {"TheInitialEmptyRow",
     [](const std::filesystem::path& sources) {
         // Folder and archive name are filled in, so the empty row is the only thing left to
         // refuse.
         control<QLineEdit>(Form10, "Edit5")->setText(pathText(sources));
         control<QLineEdit>(Form10, "Edit2")->setText(text("архив"));
     }},
    {"AnEmptyRowAfterAFile",
     [](const std::filesystem::path& sources) {
         oneFileListed(sources);
         QTest::keyClick(control(Form10, "ValueListEditor1"), Qt::Key_Down);
     }},
    {"TheArchiveIsAListedFile",
     [](const std::filesystem::path& sources) {
         oneFileListed(sources);
         // The folder is the same as the listed file's, so the archive's path would be that of its
         // own source.
         control<QLineEdit>(Form10, "Edit2")->setText(text("первый"));
     }},
    {"ANameOutsideWindows1251",
     [](const std::filesystem::path& sources) {
         writeSource(sources / utf8Path("日本.txt"));
         oneFileListed(sources);
         // Set after oneFileListed, which installs its own answer for the dialog and would replace
         // this one.
         seams().openFile = [sources](QWidget*) {
             return std::optional<QString>(pathText(sources / utf8Path("日本.txt")));
         };
         click(Form10, "SpeedButton1");
     }},
    {"ANameWithAFolder",
     [](const std::filesystem::path& sources) {
         oneFileListed(sources);
         std::filesystem::create_directory(sources / utf8Path("папка"));
         writeSource(sources / utf8Path("папка") / utf8Path("файл"));
         auto* list = control<QTableWidget>(Form10, "ValueListEditor1");
         // The folder cell still holds the sources folder, so name and folder together lead to a
         // file that exists. The refusal is for the folder inside the name, not for a missing
         // file.
         list->item(0, 0)->setText(text("папка/файл"));
     }},
    {"MoreThan254Files",
     [](const std::filesystem::path& sources) {
         oneFileListed(sources);
         // One file is listed already and n runs from 1 to 253, which makes 254 rows, the most the
         // button allows.
         for (int n = 1; n < 254; ++n) click(Form10, "SpeedButton1");
         auto* list = control<QTableWidget>(Form10, "ValueListEditor1");
         // Row 253 is the last one, and Down adds a row only from there. The new row has index 254
         // and is the 255th; it is filled so that it is not refused for being empty.
         list->setCurrentCell(253, 0);
         QTest::keyClick(list, Qt::Key_Down);  // the grid's own row adding goes past 254
         list->setItem(254, 0, new QTableWidgetItem(text("первый")));
         list->setItem(254, 1, new QTableWidgetItem(list->item(0, 1)->text()));
         EXPECT_EQ(list->rowCount(), 255);
     }},
    {"TwoFilesUnderOneName",
     [](const std::filesystem::path& sources) {
         oneFileListed(sources);
         std::filesystem::create_directory(sources / utf8Path("папка"));
         writeSource(sources / utf8Path("папка") / utf8Path("первый"));
         // The second file has the same name but lies in another folder, so the paths differ and
         // only the names clash.
         seams().openFile = [sources](QWidget*) {
             return std::optional<QString>(
                 pathText(sources / utf8Path("папка") / utf8Path("первый")));
         };
         click(Form10, "SpeedButton1");
     }},
    {"ALinkListedWithTheDeleteBoxTicked",
     [](const std::filesystem::path& sources) {
         oneFileListed(sources);
         // The link points to a file that is itself listed. The delete box is ticked by the test,
         // as for the other cases.
         testing_support::createSymlink(sources / utf8Path("первый"), sources / utf8Path("ссылка"));
         seams().openFile = [sources](QWidget*) {
             return std::optional<QString>(pathText(sources / utf8Path("ссылка")));
         };
         click(Form10, "SpeedButton1");
     },
     nullptr, true},
    {"NoArchiveName",
     [](const std::filesystem::path& sources) {
         oneFileListed(sources);
         control<QLineEdit>(Form10, "Edit2")->clear();
     }},
    {"KeyLengthOfLetters", oneFileListed, "abc"},
    {"KeyLengthZero", oneFileListed, "0"},
    {"KeyLengthOne", oneFileListed, "1"},
    {"KeyLengthNegative", oneFileListed, "-3"},
};

class ArchiveEncryptionRefusal : public ArchiveEncryption,
                                 public ::testing::WithParamInterface<Refusal> {};

TEST_P(ArchiveEncryptionRefusal, FailsBeforeTheArchiveIsCreated) {
    if (GetParam().makesALink && !testing_support::symlinksWork()) {
        GTEST_SKIP() << "symbolic links cannot be made here (wine)";
    }
    visit(Form10, [&] {
        GetParam().fill(sources());
        if (GetParam().keyLength != nullptr) {
            control<QLineEdit>(Form10, "Edit4")->setText(GetParam().keyLength);
        }
        // Taken after the fill step, so the files it made are part of the comparison.
        const Files before = filesIn(sources());
        // With the box ticked, an unchanged folder also proves that a refused job deletes nothing.
        click(Form10, "CheckBox1");
        pack();
        EXPECT_EQ(visibilityOf(Form10, encryptionFailed()), encryptionFailed());
        EXPECT_EQ(filesIn(sources()), before);  // no archive, no file changed or deleted
    });
    EXPECT_TRUE(reported.empty());  // the error sign says it, no message
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveEncryptionRefusal, ::testing::ValuesIn(kRefusals),
                         caseLabel);

TEST_F(ArchiveEncryption, FolderButtonPutsTheChosenFolderAsItIs) {
    visit(Form10, [] {
        auto* folder = control<QLineEdit>(Form10, "Edit5");
        // The path has no final separator and must appear without one; it is completed only when
        // packing starts.
        seams().selectFolder = [](QWidget*) { return std::optional<QString>("/a/b"); };
        click(Form10, "BitBtn6");
        EXPECT_EQ(folder->text(), "/a/b");
        // A cancelled dialog, this time opened from the menu, must leave the earlier folder in the
        // box.
        seams().selectFolder = [](QWidget*) { return std::optional<QString>(); };
        choose(Form10, "MenuItem5");
        EXPECT_EQ(folder->text(), "/a/b");
    });
}

}  // namespace
}  // namespace kavrel::testing_screens
