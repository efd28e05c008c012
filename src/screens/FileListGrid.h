#pragma once

#include <QString>
#include <QTableWidget>
#include <vector>

namespace kavrel {

// The file list of the archive encryption screen: a two-column grid under the title row
// "Имя файла" / "Путь к файлу", one row per file, the name without its folder in column 0 and
// the folder, ending in the folder separator, in column 1. It always shows at least one row and
// starts with one empty row. Cells are edited in place; besides the screen's add and remove
// buttons, the keyboard adds and deletes rows as a list grid does: Down on a filled last row
// appends an empty row, Insert opens an empty row below the current one, Ctrl+Delete deletes the
// current row. Tab and Shift+Tab leave the grid for the next or previous control of the screen, as
// in any form (a cell being typed into keeps its text); Ctrl+Tab and Ctrl+Shift+Tab move to the
// next or previous cell.
class FileListGrid : public QTableWidget {
    Q_OBJECT

public:
    explicit FileListGrid(QWidget* parent = nullptr);

    struct Row {
        QString name;
        QString folder;
    };

    // The cells as they are now, a cell being edited included, one entry per row, top to bottom.
    std::vector<Row> rows();

    // Puts a file into the list: into the current row when both its cells are empty, otherwise
    // into a new row directly below it. The row filled becomes the current row.
    void insertFileRow(const QString& name, const QString& folder);

    // Deletes the current row. The list keeps at least one row: deleting the only row leaves it
    // empty, and the lone empty row stays as it is.
    void deleteCurrentRow();

    static constexpr int kNameColumnWidth = 150;
    static constexpr int kFolderColumnWidth = 377;

    // Moves the focus on to the next (or previous) control of the screen, as Tab does.
    void leaveByTab(bool forward);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool rowIsEmpty(int row) const;
    QString cellText(int row, int column) const;
    void setRow(int row, const QString& name, const QString& folder);
    void commitOpenEditor();
};

}  // namespace kavrel
