// Files and folders dragged from a file manager onto the boxes and the file list of the four file
// screens: a drop fills a box as its choose button does, adds rows as the add button does, and
// anything else, or anything while a job runs, changes nothing.

#include <QMimeData>
#include <QTableWidget>
#include <QUrl>

#include "FileScreens.h"
#include "platform/File.h"

namespace kavrel::testing_screens {
namespace {

// What a file manager drags.
enum class Dragged {
    File,                 // one file, as a link and as its path in text
    Folder,               // one folder
    FolderWithSeparator,  // one folder, its link ending in "/"
    TwoFiles,
    FileAndFolder,
    MissingFile,  // a link to a file that is not there
    RemoteFile,   // a link to a file on a web server
    Text,         // the path of a file as text only
};

// Drags `data` onto a control as a file manager does (in, across, dropped), offering to copy,
// move or link. Tells whether the control took the drag when it came in; a control that takes it
// takes a copy, never a move. On a list grid the drag lands on its viewport.
bool dragAndDrop(QWidget* target, const QMimeData& data) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) target = area->viewport();
    const QPoint at = target->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_EQ(move.isAccepted(), enter.isAccepted());
    EXPECT_EQ(drop.isAccepted(), enter.isAccepted());
    if (drop.isAccepted()) {
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    }
    return enter.isAccepted();
}

// What a control shows: a box's text, or a list's rows.
QString shownIn(QWidget* target) {
    if (auto* edit = qobject_cast<QLineEdit*>(target)) return edit->text();
    auto* list = qobject_cast<QTableWidget*>(target);
    QStringList cells;
    for (int row = 0; row < list->rowCount(); ++row) {
        for (int column = 0; column < list->columnCount(); ++column) {
            const QTableWidgetItem* cell = list->item(row, column);
            cells.push_back(cell != nullptr ? cell->text() : QString());
        }
    }
    return cells.join(QLatin1Char('|'));
}

class DragAndDrop : public FileScreens {
protected:
    void SetUp() override {
        FileScreens::SetUp();
        writeFile(file(), Bytes{1, 2, 3});
        writeFile(secondFile(), Bytes{4});
        std::filesystem::create_directory(folder());
    }

    std::filesystem::path file() const { return files / "один.bin"; }
    std::filesystem::path secondFile() const { return files / "два.bin"; }
    std::filesystem::path folder() const { return files / "папка"; }

    static QUrl link(const std::filesystem::path& path) {
        return QUrl::fromLocalFile(boxPath(path));
    }

    std::unique_ptr<QMimeData> dragged(Dragged what) const {
        auto data = std::make_unique<QMimeData>();
        switch (what) {
            case Dragged::File:
                data->setUrls({link(file())});
                data->setText(boxPath(file()));
                break;
            case Dragged::Folder:
                data->setUrls({link(folder())});
                break;
            case Dragged::FolderWithSeparator:
                data->setUrls({QUrl::fromLocalFile(boxPath(folder()) + "/")});
                break;
            case Dragged::TwoFiles:
                data->setUrls({link(file()), link(secondFile())});
                break;
            case Dragged::FileAndFolder:
                data->setUrls({link(file()), link(folder())});
                break;
            case Dragged::MissingFile:
                data->setUrls({link(files / "нет.bin")});
                break;
            case Dragged::RemoteFile:
                data->setUrls({QUrl("https://example.org/one.bin")});
                break;
            case Dragged::Text:
                data->setText(boxPath(file()));
                break;
        }
        return data;
    }
};

// What a box shows after a drop.
enum class Shows { Before, File, Folder, FolderAndSeparator };

struct BoxDrop {
    const char* label;
    QWidget* (*screen)();
    const char* box;
    const char* chooser;  // the box's choose button
    Dragged dragged;
    Shows shows;
};

void PrintTo(const BoxDrop& drop, std::ostream* out) { *out << drop.label; }

QWidget* encryptFile() { return Form7; }
QWidget* decryptFile() { return Form8; }
QWidget* encryptArchive() { return Form10; }
QWidget* decryptArchive() { return Form11; }

const BoxDrop kBoxDrops[] = {
    {"FileOntoEncryptSource", encryptFile, "Edit2", "BitBtn1", Dragged::File, Shows::File},
    {"FileOntoDecryptSource", decryptFile, "Edit2", "BitBtn2", Dragged::File, Shows::File},
    {"FileOntoArchiveSource", decryptArchive, "Edit2", "BitBtn2", Dragged::File, Shows::File},
    {"FolderOntoEncryptFolder", encryptFile, "Edit4", "BitBtn2", Dragged::FolderWithSeparator,
     Shows::Folder},
    {"FolderOntoDecryptFolder", decryptFile, "Edit4", "BitBtn1", Dragged::Folder, Shows::Folder},
    {"FolderOntoArchiveFolder", encryptArchive, "Edit5", "BitBtn6", Dragged::Folder, Shows::Folder},
    {"FolderOntoExtractionFolder", decryptArchive, "Edit6", "BitBtn1", Dragged::Folder,
     Shows::FolderAndSeparator},
    {"FolderWithSeparatorOntoExtractionFolder", decryptArchive, "Edit6", "BitBtn1",
     Dragged::FolderWithSeparator, Shows::FolderAndSeparator},
    {"FolderOntoASourceBox", encryptFile, "Edit2", "BitBtn1", Dragged::Folder, Shows::Before},
    {"FileOntoAFolderBox", decryptFile, "Edit4", "BitBtn1", Dragged::File, Shows::Before},
    {"TwoFilesOntoASourceBox", decryptArchive, "Edit2", "BitBtn2", Dragged::TwoFiles,
     Shows::Before},
    {"MissingFileOntoASourceBox", decryptFile, "Edit2", "BitBtn2", Dragged::MissingFile,
     Shows::Before},
    {"RemoteFileOntoASourceBox", encryptFile, "Edit2", "BitBtn1", Dragged::RemoteFile,
     Shows::Before},
    {"TextOntoASourceBox", encryptFile, "Edit2", "BitBtn1", Dragged::Text, Shows::Before},
    {"TextOntoAFolderBox", decryptArchive, "Edit6", "BitBtn1", Dragged::Text, Shows::Before},
};

class DragOntoABox : public DragAndDrop, public ::testing::WithParamInterface<BoxDrop> {};

TEST_P(DragOntoABox, FillsItAsItsChooseButtonDoesOrChangesNothing) {
    const BoxDrop& c = GetParam();
    visit(c.screen(), [&] {
        fill(c.screen(), c.box, "before");
        const bool taken = dragAndDrop(box(c.screen(), c.box), *dragged(c.dragged));
        EXPECT_EQ(taken, c.shows != Shows::Before);
        const QString separator = QString(QLatin1Char(kFolderSeparator));
        const QString expected[] = {"before", boxPath(file()), boxPath(folder()),
                                    boxPath(folder()) + separator};
        const QString afterDrop = box(c.screen(), c.box)->text();
        EXPECT_EQ(afterDrop, expected[int(c.shows)]);
        if (!taken) return;
        // The choose button, its dialog answering with what was dropped, fills the box alike.
        fill(c.screen(), c.box, "before");
        (c.shows == Shows::File ? fileAnswer : folderAnswer) =
            c.shows == Shows::File ? boxPath(file()) : boxPath(folder());
        click(c.screen(), c.chooser);
        EXPECT_EQ(box(c.screen(), c.box)->text(), afterDrop);
    });
    EXPECT_EQ(dialogsOpened, c.shows == Shows::Before ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DragOntoABox, ::testing::ValuesIn(kBoxDrops),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DragAndDrop, FilesDroppedOntoTheArchiveListAddRowsAsTheAddButtonDoes) {
    const QString inFiles = folderText(files) + QLatin1Char(kFolderSeparator);
    visit(Form10, [&] {
        auto* list = control<QTableWidget>(Form10, "ValueListEditor1");
        fileAnswer = boxPath(secondFile());
        click(Form10, "SpeedButton1");  // fills the empty row
        list->setCurrentCell(0, 0);
        EXPECT_TRUE(dragAndDrop(list, *dragged(Dragged::TwoFiles)));
        // Each file goes below the selected row and becomes the selected row, in the order dropped.
        const QString rows =
            QStringList{"два.bin", inFiles, "один.bin", inFiles, "два.bin", inFiles}.join(
                QLatin1Char('|'));
        EXPECT_EQ(shownIn(list), rows);
        EXPECT_EQ(list->currentRow(), 2);
        for (Dragged refused : {Dragged::Folder, Dragged::FileAndFolder, Dragged::MissingFile,
                                Dragged::RemoteFile, Dragged::Text}) {
            SCOPED_TRACE(int(refused));
            EXPECT_FALSE(dragAndDrop(list, *dragged(refused)));
            EXPECT_EQ(shownIn(list), rows);
        }
    });
    EXPECT_EQ(dialogsOpened, 1);
}

TEST_F(DragAndDrop, TheArchiveListTakesFilesUpTo254AndThenNoneWithoutAWord) {
    visit(Form10, [&] {
        auto* list = control<QTableWidget>(Form10, "ValueListEditor1");
        QMimeData many;
        many.setUrls(QList<QUrl>(256, link(file())));
        dragAndDrop(list, many);
        EXPECT_EQ(list->rowCount(), 254);
        click(Form10, "SpeedButton2");
        EXPECT_EQ(list->rowCount(), 253);
        dragAndDrop(list, *dragged(Dragged::TwoFiles));
        EXPECT_EQ(list->rowCount(), 254);
        EXPECT_EQ(list->item(list->currentRow(), 0)->text(), "один.bin");  // the second left out
        dragAndDrop(list, *dragged(Dragged::File));
        EXPECT_EQ(list->rowCount(), 254);
    });
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(dialogsOpened, 0);
}

// A screen with a job to start, and its drop targets.
struct JobDrop {
    const char* label;
    QWidget* (*screen)();
    const char* start;
    const char* errorSign;
    std::vector<std::pair<const char*, Dragged>> targets;
};

void PrintTo(const JobDrop& drop, std::ostream* out) { *out << drop.label; }

class DragDuringAJob : public DragAndDrop, public ::testing::WithParamInterface<JobDrop> {};

TEST_P(DragDuringAJob, ChangesNothingAndTheTargetsTakeDropsAgainOnceItEnds) {
    const JobDrop& c = GetParam();
    const Bytes data = randomBytes(kEightBlocks);
    writeFile(files / "plain.bin", data);
    QWidget* screen = c.screen();
    // The folder with its separator, as the job leaves it.
    const QString outputFolder = boxPath(folder()) + QLatin1Char(kFolderSeparator);
    visit(screen, [&] {
        if (screen == Form10) {
            fileAnswer = boxPath(files / "plain.bin");
            click(Form10, "SpeedButton1");
            fill(Form10, "Edit5", outputFolder);
            fill(Form10, "Edit2", "out.bin");
        } else {
            fill(screen, "Edit2", boxPath(files / "plain.bin"));
            fill(screen, "Edit4", outputFolder);
            fill(screen, screen == Form7 ? "Edit1" : "Edit5", "out.bin");
            fill(screen, "Edit3", screen == Form7 ? "6" : "101");
        }
        const auto targetsShow = [&] {
            QStringList shows;
            for (const auto& [target, what] : c.targets)
                shows.push_back(shownIn(control(screen, target)));
            return shows;
        };
        const QStringList before = targetsShow();
        DuringJob duringJob(screen, [&] {
            for (const auto& [target, what] : c.targets) {
                SCOPED_TRACE(target);
                EXPECT_FALSE(dragAndDrop(control(screen, target), *dragged(what)));
            }
        });
        click(screen, c.start);
        EXPECT_TRUE(duringJob.ran());
        EXPECT_FALSE(shown(control(screen, c.errorSign)));
        EXPECT_TRUE(std::filesystem::exists(folder() / "out.bin"));
        EXPECT_EQ(targetsShow(), before);
        for (const auto& [target, what] : c.targets) {
            EXPECT_TRUE(dragAndDrop(control(screen, target), *dragged(what))) << target;
        }
        EXPECT_NE(targetsShow(), before);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DragDuringAJob,
    ::testing::Values(JobDrop{"EncryptFile",
                              encryptFile,
                              "Button3",
                              "Image2",
                              {{"Edit2", Dragged::File}, {"Edit4", Dragged::Folder}}},
                      JobDrop{"DecryptFile",
                              decryptFile,
                              "Button3",
                              "Image3",
                              {{"Edit2", Dragged::File}, {"Edit4", Dragged::Folder}}},
                      JobDrop{
                          "EncryptArchive",
                          encryptArchive,
                          "Button1",
                          "Image2",
                          {{"ValueListEditor1", Dragged::TwoFiles}, {"Edit5", Dragged::Folder}}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kavrel::testing_screens
