#pragma once

#include <memory>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "screens/TaskScreen.h"

namespace Ui {
class TForm10;
}

namespace kavrel {

// The archive encryption screen: packs the files of its list into one encrypted archive with a
// fresh key text, shows that key text once and, when asked, deletes the packed files. Opened by
// the main screen modally; its frame (window, background, title, "Назад", "Справка", "Выход") is
// the shared task-screen frame.
// Its controls (ui_), as the design names them:
//   Edit5 folder of the archive, BitBtn6 its choose button; Edit2 name of the archive (the archive
//   is Edit5 followed by Edit2); Edit4 key length; CheckBox1 "delete the files after encrypting";
//   ValueListEditor1 the list of files (column 0 stored name, column 1 folder), SpeedButton1 adds
//   a file, SpeedButton2 removes the selected one; Button1 "Зашифровать"; BitBtn5 " Стоп";
//   ProgressBar1; Image2 the error sign. The key display: Label8 "Ваш ключ:", Edit1 the key
//   text, Button5 "Копировать", Button3 "ОК".
class TForm10 : public TaskScreen {
    Q_OBJECT

public:
    explicit TForm10(QWidget* parent = nullptr);
    ~TForm10() override;

    // The folder button BitBtn6 (and "Выбрать папку для зашифрованного архива"): the archive's
    // folder into Edit5. The design names this handler BitBtn2Click although BitBtn6 fires it;
    // the name stays, so that handler and design can be read side by side.
    void BitBtn2Click();
    void SpeedButton1Click();  // adds a file to the list through the open-file dialog
    void SpeedButton2Click();  // removes the selected row of the list
    void Button1Click();       // "Зашифровать": the packing job
    void BitBtn5Click();       // " Стоп"
    void Button3Click();       // "ОК": from the key display back to the start controls
    void Button5Click();       // "Копировать": the key text onto the clipboard

private:
    std::unique_ptr<Ui::TForm10> ui_;  // the controls of the design
    // Adds files to the list as the add button does, one row each, for as long as the list has
    // room; the files beyond are left out without a word. The add button's dialog and files
    // dropped onto the list both come here.
    void addFilesToList(const QStringList& files);
    bool listIsFull() const;
    // The list's rows as the job packs them: stored name from column 0, file from column 1
    // followed by column 0.
    std::vector<ArchiveEntry> listedFiles();
    void showStartControls(bool visible);
    void showKeyDisplay(bool visible);
};

extern TForm10* Form10;

}  // namespace kavrel
