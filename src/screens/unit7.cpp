#include "screens/unit7.h"

#include <string>

#include "cipher/FileJob.h"
#include "cipher/KeyLength.h"
#include "cipher/KeyText.h"
#include "screens/Application.h"
#include "screens/ScreenJob.h"
#include "screens/Seams.h"

namespace kavrel {

TForm7* Form7 = nullptr;

namespace {

JobState JOB;  // this screen's job state

// The cipher's state: the key length asked for and the key text drawn for the last job.
std::int32_t VMAX = 0;
std::string K0;

// The folder that the select-folder dialog returned last. The dialog is always asked for with no
// options, so it never offers to create a folder.
QString CHOSENDIRECTORY;

}  // namespace

TForm7::TForm7(QWidget* parent) : TaskScreen(parent) {
    setupUi(this);
    JOB = JobState{};  // the program starts with no job behind it
    // The key display and its copy button carry the whole key text, however long it was asked for.
    Edit5->setMaxLength(kMaxKeyLength);
    Edit2->setFocus();

    onClick(Button3, [this] { Button3Click(); });
    onClick(BitBtn3, [this] { BitBtn3Click(); });
    onClick(BitBtn1, [this] { BitBtn1Click(); });
    onClick(BitBtn2, [this] { BitBtn2Click(); });
    onClick(Button5, [this] { Button5Click(); });
    onClick(Button4, [this] { Button4Click(); });

    repeatClick(MenuItem1, BitBtn1);
    repeatClick(MenuItem5, BitBtn2);
    onTrigger(MenuItem6, [this] { MenuItem6Click(); });
    repeatClick(MenuItem8, Button3);
    repeatClick(MenuItem9, BitBtn3);
    repeatClick(MenuItem13, Button5);
    repeatClick(MenuItem14, Button4);
    setUpFrame();
}

void TForm7::Button3Click() {
    runProtected(
        {.errorSign = Image2, .stopButton = BitBtn3, .backButton = Button2, .stopItem = MenuItem9},
        [this] {
            appendFolderSeparator(Edit4);

            MenuItem8->setVisible(false);
            MenuItem1->setVisible(false);
            MenuItem5->setVisible(false);
            MenuItem9->setVisible(true);
            Image2->hide();

            if (Edit2->text() == Edit4->text() + Edit1->text()) {
                Edit2->setText(QStringLiteral("Зашифровать файл в самого себя невозможно"));
                abortJob();
            }
            if (Edit4->text().isEmpty() || Edit2->text().isEmpty()) abortJob();
            // A key length that gives no usable key is refused like the checks above, before any
            // file is opened and while "Зашифровать" is still offered, so that the box can be put
            // right and the job started again.
            VMAX = parseKeyLength(Edit3->text().toStdString());
            checkKeyLength(VMAX);

            Button3->hide();
            Button2->hide();
            BitBtn3->show();

            // A source that is a symbolic link is refused here when the delete box is ticked (only
            // the link would go), and again when the box is read after the job.
            FileJob job(pathFromBox(Edit2->text()), pathFromBox(Edit4->text() + Edit1->text()),
                        {.deleteSource = CheckBox1->isChecked(), .keyText = std::nullopt});
            JOB.SIZE = job.size();

            K0 = drawUsableKeyText(VMAX);

            ScreenJobObserver observer(ProgressBar1, JOB);
            job.run(KeyStream(K0), observer);

            // The output is complete: the key text shows before the files are closed, so that it
            // can still be copied if closing or deleting the source fails.
            Label8->show();
            Edit5->show();
            Button5->show();
            Edit5->setText(QString::fromStdString(K0));

            // The delete box is read only now, so ticking or clearing it during the job counts.
            job.finish(CheckBox1->isChecked());

            BitBtn3->hide();
            Button2->show();
            Button4->show();
            MenuItem6->setVisible(false);
            MenuItem14->setVisible(true);
            MenuItem13->setVisible(true);
            MenuItem9->setVisible(false);
        });
}

void TForm7::BitBtn3Click() { JOB.EXITPROCESS = 1; }

void TForm7::BitBtn1Click() { chooseFileInto(this, Edit2); }

void TForm7::BitBtn2Click() { chooseFolderInto(this, Edit4, CHOSENDIRECTORY); }

void TForm7::Button5Click() { seams().setClipboardText(Edit5->text()); }

void TForm7::Button4Click() {
    Edit5->hide();
    Button4->hide();
    Label8->hide();
    Button5->hide();
    Button3->show();
    MenuItem1->setVisible(true);
    MenuItem5->setVisible(true);
    MenuItem6->setVisible(true);
    MenuItem8->setVisible(true);
    MenuItem13->setVisible(false);
    MenuItem14->setVisible(false);
}

void TForm7::MenuItem6Click() { CheckBox1->toggle(); }

}  // namespace kavrel
