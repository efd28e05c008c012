#include "screens/unit11.h"

#include <cstdint>

#include "archive/ArchiveReader.h"
#include "cipher/KeyLength.h"
#include "cipher/KeyStream.h"
#include "screens/Application.h"
#include "screens/ScreenJob.h"

namespace kavrel {

TForm11* Form11 = nullptr;

namespace {

JobState JOB;             // this screen's job state
QString CHOSENDIRECTORY;  // the folder the select-folder dialog last returned

}  // namespace

TForm11::TForm11(QWidget* parent) : TaskScreen(parent) {
    setupUi(this);
    JOB = JobState{};  // the program starts with no job behind it
    // The key box takes the whole key text, however long encryption made it.
    Edit3->setMaxLength(kMaxKeyLength);
    onClick(BitBtn2, [this] { BitBtn2Click(); });
    onClick(BitBtn1, [this] { BitBtn1Click(); });
    onClick(Button3, [this] { Button3Click(); });
    onClick(BitBtn5, [this] { BitBtn5Click(); });
    repeatClick(MenuItem1, BitBtn2);
    repeatClick(MenuItem5, BitBtn1);
    repeatToggle(MenuItem6, CheckBox1);
    repeatClick(MenuItem8, Button3);
    repeatClick(MenuItem9, BitBtn5);
    setUpFrame();
}

void TForm11::BitBtn2Click() { chooseFileInto(this, Edit2); }

void TForm11::BitBtn1Click() {
    chooseFolderInto(this, Edit6, CHOSENDIRECTORY);
    appendFolderSeparator(Edit6);
}

void TForm11::showStartControls(bool visible) {
    Button3->setVisible(visible);
    for (QAction* item : {MenuItem1, MenuItem5, MenuItem6, MenuItem8}) item->setVisible(visible);
}

void TForm11::Button3Click() {
    runProtected(
        {.errorSign = Image2, .stopButton = BitBtn5, .backButton = Button2, .stopItem = MenuItem9},
        [this] {
            showStartControls(false);
            Button2->hide();
            Image2->hide();
            BitBtn5->show();
            MenuItem9->setVisible(true);

            appendFolderSeparator(Edit6);
            ArchiveReader reader(pathFromBox(Edit2->text()));
            ScreenJobObserver observer(ProgressBar1, JOB);
            JOB.SIZE = reader.size();
            reader.readNames(KeyStream(Edit3->text().toStdString()), observer);
            // The folder is read once, here: every file of the archive goes into the same folder,
            // which is checked for links and clashes before the first file is created.
            reader.extract(pathFromBox(Edit6->text()), observer);
            reader.finish(CheckBox1->isChecked());

            BitBtn5->hide();
            MenuItem9->setVisible(false);
            Button2->show();
            showStartControls(true);
        });
}

void TForm11::BitBtn5Click() { JOB.EXITPROCESS = 1; }

}  // namespace kavrel
