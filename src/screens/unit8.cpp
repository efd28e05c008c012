#include "screens/unit8.h"

#include <string>

#include "cipher/FileJob.h"
#include "cipher/KeyLength.h"
#include "screens/Application.h"
#include "screens/ScreenJob.h"

namespace kavrel {

TForm8* Form8 = nullptr;

namespace {

JobState JOB;  // this screen's job state

std::string K0;  // the key text as typed, its UTF-8 bytes

// The folder that the select-folder dialog returned last. The dialog is always asked for with no
// options, so it never offers to create a folder.
QString CHOSENDIRECTORY;

}  // namespace

TForm8::TForm8(QWidget* parent) : TaskScreen(parent) {
    setupUi(this);
    JOB = JobState{};  // the program starts with no job behind it
    // Room for every key text that the encryption screens draw, pasted in whole.
    Edit3->setMaxLength(kMaxKeyLength);

    onClick(Button3, [this] { Button3Click(); });
    onClick(BitBtn3, [this] { BitBtn3Click(); });
    onClick(BitBtn2, [this] { BitBtn2Click(); });
    onClick(BitBtn1, [this] { BitBtn1Click(); });

    repeatClick(MenuItem1, BitBtn2);
    repeatClick(MenuItem5, BitBtn1);
    onTrigger(MenuItem6, [this] { MenuItem6Click(); });
    repeatClick(MenuItem8, Button3);
    repeatClick(MenuItem9, BitBtn3);
    setUpFrame();
}

void TForm8::Button3Click() {
    runProtected(
        {.errorSign = Image3, .stopButton = BitBtn3, .backButton = Button2, .stopItem = MenuItem9},
        [this] {
            Image3->hide();
            appendFolderSeparator(Edit4);

            MenuItem1->setVisible(false);
            MenuItem5->setVisible(false);
            MenuItem9->setVisible(true);
            MenuItem8->setVisible(false);

            if (Edit2->text() == Edit4->text() + Edit5->text()) {
                Edit2->setText(QStringLiteral("Расшифровать файл в самого себя невозможно"));
                abortJob();
            }

            // No box is refused for being empty: an empty one names no file, or the current folder.
            // The key box is read before the output is touched: an empty one cannot decrypt a byte,
            // so the job is refused before an existing output is replaced. No events run in
            // between, so the box holds what it would hold a moment later.
            K0 = Edit3->text().toStdString();
            FileJob job(pathFromBox(Edit2->text()), pathFromBox(Edit4->text() + Edit5->text()),
                        {.deleteSource = CheckBox1->isChecked(), .keyText = K0});
            JOB.SIZE = job.size();

            Button3->hide();
            BitBtn3->show();
            Button2->hide();

            ScreenJobObserver observer(ProgressBar1, JOB);
            job.run(KeyStream(K0), observer);

            // The delete box is read only now, so ticking or clearing it during the job counts.
            job.finish(CheckBox1->isChecked());

            Button3->show();
            BitBtn3->hide();
            Button2->show();
            MenuItem1->setVisible(true);
            MenuItem8->setVisible(true);
            MenuItem5->setVisible(true);
            MenuItem9->setVisible(false);
        });
}

void TForm8::BitBtn3Click() { JOB.EXITPROCESS = 1; }

void TForm8::BitBtn2Click() { chooseFileInto(this, Edit2); }

void TForm8::BitBtn1Click() { chooseFolderInto(this, Edit4, CHOSENDIRECTORY); }

void TForm8::MenuItem6Click() { CheckBox1->toggle(); }

}  // namespace kavrel
