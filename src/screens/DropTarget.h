#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QDropEvent;
class QMimeData;
class QWidget;

namespace kavrel {

// What a box takes when files are dragged onto it from the desktop or a file manager.
enum class DropKind {
    OneFile,    // exactly one existing file: a source box
    OneFolder,  // exactly one existing folder: a folder box
    Files,      // one or more existing files, and nothing else: the archive's file list
};

// Lets a box take local files or folders dropped onto it, the way its choose button takes the
// answer of a file dialog. A drag that carries anything else (links that are not local files, a
// folder where a file is expected or the other way round, several where one is expected, plain
// text) is refused, and so is every drag while `enabled` says no; a refused drop changes nothing.
// The box's own handling of dragged text is switched off, so text never lands in it this way.
// An accepted drop hands `dropped` the paths spelt as the file dialogs spell them: absolute, with
// the system's separator between names (a backslash on Windows) and none at the end (unless the
// path is a root).
//
// The filter lives as long as the box. On a scroll area (a list grid) drops land on its viewport,
// so that is where the filter goes. A read-only box takes drops all the same.
class DropTarget : public QObject {
    Q_OBJECT

public:
    using Enabled = std::function<bool()>;
    using Dropped = std::function<void(const QStringList& paths)>;

    static void install(QWidget* box, DropKind kind, Enabled enabled, Dropped dropped);

    // The paths that a drag of `kind` would hand over, or an empty list when it is refused.
    static QStringList acceptedPaths(const QMimeData* data, DropKind kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DropTarget(QWidget* receiver, DropKind kind, Enabled enabled, Dropped dropped);

    // Accepts the drag as a copy when it is offered as one (as a link otherwise): the source of
    // the drag must never take the drop for a move and delete its files.
    bool accept(QDropEvent* event) const;

    DropKind kind_;
    Enabled enabled_;
    Dropped dropped_;
};

}  // namespace kavrel
