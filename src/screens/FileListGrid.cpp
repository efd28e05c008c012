/*
 * Shows and edits a list of files as rows of name and folder, and hands it out through rows(). The
 * text of a cell being typed into lives in its editor, so rows() and the functions that insert or
 * delete a row commit that editor first and only then read the items. Keys arrive in two places:
 * at keyPressEvent() while the grid has the focus, and at the delegate's event filter while an
 * editor has it.
 */
#include "screens/FileListGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <algorithm>

#include "screens/Messages.h"

namespace kavrel {
namespace {

bool isTab(const QKeyEvent* key) {
    return key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
}

bool isBackwards(const QKeyEvent* key) {
    // Shift+Tab normally arrives as Key_Backtab; Key_Tab with Shift held is taken the same way.
    return key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
}

// The cells' editor: Tab in a cell being typed into keeps the text and leaves the grid, where Qt's
// own delegate would open the next cell (and so, at the last cell, the first one again);
// Ctrl+Tab keeps Qt's way.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(FileListGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (isTab(key) && !(key->modifiers() & Qt::ControlModifier)) {
                auto* editor = static_cast<QWidget*>(object);
                // The text goes into the cell while the editor is still open. NoHint then closes
                // the editor without opening a neighbouring cell, and returning true keeps the
                // base filter from handling this Tab again.
                emit commitData(editor);
                grid_->setFocus(Qt::OtherFocusReason);  // Tab goes on from the grid itself
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                grid_->leaveByTab(!isBackwards(key));
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    // Not owned: the grid is this delegate's QObject parent and deletes it.
    FileListGrid* grid_;
};

}  // namespace

FileListGrid::FileListGrid(QWidget* parent) : QTableWidget(1, 2, parent) {
    setHorizontalHeaderLabels({messages::fileNameColumn(), messages::fileFolderColumn()});
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    setColumnWidth(0, kNameColumnWidth);
    setColumnWidth(1, kFolderColumnWidth);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // These triggers include a change of the current cell, so an editor is often open when another
    // function runs; hence commitOpenEditor().
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    setWordWrap(false);
    // leaveByTab() relies on this: with it on, focusNextPrevChild() would go to the next cell
    // instead of leaving the grid.
    setTabKeyNavigation(false);
    setItemDelegate(new CellDelegate(this));
    setCurrentCell(0, 0);
}

void FileListGrid::leaveByTab(bool forward) { QAbstractItemView::focusNextPrevChild(forward); }

QString FileListGrid::cellText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    // A cell never filled has no item, as in the row that Down appends, and reads as empty text.
    return cell != nullptr ? cell->text() : QString();
}

bool FileListGrid::rowIsEmpty(int row) const {
    return cellText(row, 0).isEmpty() && cellText(row, 1).isEmpty();
}

// The grid owns the new items and deletes those they replace.
void FileListGrid::setRow(int row, const QString& name, const QString& folder) {
    setItem(row, 0, new QTableWidgetItem(name));
    setItem(row, 1, new QTableWidgetItem(folder));
}

// commitData() copies the text into the cell but leaves the editor open.
void FileListGrid::commitOpenEditor() {
    // A cell being typed into holds its text in the editor until editing ends.
    if (QWidget* editor = indexWidget(currentIndex())) commitData(editor);
}

std::vector<FileListGrid::Row> FileListGrid::rows() {
    commitOpenEditor();
    std::vector<Row> result;
    result.reserve(static_cast<std::size_t>(rowCount()));
    for (int row = 0; row < rowCount(); ++row)
        result.push_back({cellText(row, 0), cellText(row, 1)});
    return result;
}

void FileListGrid::insertFileRow(const QString& name, const QString& folder) {
    commitOpenEditor();
    int row = currentRow();
    // With no current row, the last one takes its place.
    if (row < 0) row = rowCount() - 1;
    if (!rowIsEmpty(row)) {
        ++row;
        insertRow(row);
    }
    setRow(row, name, folder);
    setCurrentCell(row, 0);
}

void FileListGrid::deleteCurrentRow() {
    commitOpenEditor();
    const int row = currentRow();
    if (row < 0) return;
    // The only row is emptied, not removed, so insertFileRow() can count on a last row.
    if (rowCount() == 1) {
        if (!rowIsEmpty(0)) setRow(0, QString(), QString());
        setCurrentCell(0, 0);
        return;
    }
    // Read before removeRow(), which may move the current cell.
    const int column = std::max(currentColumn(), 0);
    removeRow(row);
    // The row that moves up becomes current; after the last of three rows (index 2) is deleted,
    // min(2, 1) gives the new last row.
    setCurrentCell(std::min(row, rowCount() - 1), column);
}

void FileListGrid::keyPressEvent(QKeyEvent* event) {
    const int row = currentRow();
    // An empty last row does not match, so pressing Down repeatedly adds no further rows.
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier &&
        row == rowCount() - 1 && !rowIsEmpty(row)) {
        insertRow(rowCount());
        setCurrentCell(rowCount() - 1, std::max(currentColumn(), 0));
        return;
    }
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
        insertFileRow(QString(), QString());
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
        deleteCurrentRow();
        return;
    }
    if (isTab(event) && (event->modifiers() & Qt::ControlModifier)) {
        // From cell to cell, the name and then the folder of each row, round to the first.
        const QModelIndex next =
            moveCursor(isBackwards(event) ? MovePrevious : MoveNext, event->modifiers());
        if (next.isValid()) setCurrentIndex(next);
        return;
    }
    QTableWidget::keyPressEvent(event);
}

}  // namespace kavrel
