#pragma once

#include <memory>
#include <optional>

#include "screens/TaskScreen.h"

namespace Ui {
class TForm11;
}

namespace kavrel {

// The archive decryption screen: unpacks an encrypted archive into a folder with the key text
// typed by the user and, when asked, deletes the archive afterwards. Opened by the main screen
// modelessly; its frame (window, background, title, "Назад", "Справка", "Выход") is the shared
// task-screen frame.
// Its controls (ui_), as the design names them:
//   Edit2 the archive, BitBtn2 its choose button; Edit6 folder the files go to, BitBtn1 its
//   choose button; Edit3 key text; CheckBox1 "delete the archive"; Button3 "Расшифровать";
//   BitBtn5 " Стоп"; ProgressBar1; Image2 the error sign.
class TForm11 : public TaskScreen {
    Q_OBJECT

public:
    explicit TForm11(QWidget* parent = nullptr);
    ~TForm11() override;

    void BitBtn2Click();  // the archive through the open-file dialog into Edit2
    void BitBtn1Click();  // the extraction folder through the select-folder dialog into Edit6
    void Button3Click();  // "Расшифровать": the unpacking job
    void BitBtn5Click();  // " Стоп"

private:
    std::unique_ptr<Ui::TForm11> ui_;  // the controls of the design
    void showStartControls(bool visible);
    // The extraction folder from the select-folder dialog or dropped onto Edit6: into Edit6, then
    // the separator appended to whatever Edit6 holds, chosen or not.
    void putExtractionFolder(const std::optional<QString>& folder);
};

extern TForm11* Form11;

}  // namespace kavrel
