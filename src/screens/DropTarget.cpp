/*
 * Turns drags over a widget into lists of local paths. An event filter on the receiving widget
 * puts drag and drop events through one check, which asks the enabled callback first and then
 * reads the paths from the dragged data. Nothing is remembered between events, so each answer
 * reflects the callback and the disk at that moment.
 */
#include "screens/DropTarget.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace kavrel {

DropTarget::DropTarget(QWidget* receiver, DropKind kind, Enabled enabled, Dropped dropped)
    : QObject(receiver), kind_(kind), enabled_(std::move(enabled)), dropped_(std::move(dropped)) {}

void DropTarget::install(QWidget* box, DropKind kind, Enabled enabled, Dropped dropped) {
    QWidget* receiver = box;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(box)) receiver = area->viewport();
    receiver->setAcceptDrops(true);
    receiver->installEventFilter(
        new DropTarget(receiver, kind, std::move(enabled), std::move(dropped)));
}

QStringList DropTarget::acceptedPaths(const QMimeData* data, DropKind kind) {
    if (data == nullptr || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || (kind != DropKind::Files && urls.size() != 1)) return {};
    QStringList paths;
    for (const QUrl& url : urls) {
        // One unfit entry refuses the whole drag: three files and a folder dropped on a Files box
        // give an empty list, not three paths.
        if (!url.isLocalFile()) return {};
        const QString path = QDir::cleanPath(url.toLocalFile());
        const QFileInfo entry(path);
        const bool fits = kind == DropKind::OneFolder ? entry.isDir() : entry.isFile();
        if (path.isEmpty() || !entry.isAbsolute() || !fits) return {};
        paths.push_back(QDir::toNativeSeparators(path));
    }
    return paths;
}

bool DropTarget::accept(QDropEvent* event) const {
    if (!enabled_() || acceptedPaths(event->mimeData(), kind_).isEmpty()) return false;
    if (event->possibleActions().testFlag(Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
    } else if (event->possibleActions().testFlag(Qt::LinkAction)) {
        event->setDropAction(Qt::LinkAction);
    } else {
        // A drag offered only as a move ends here, refused.
        return false;
    }
    // Not acceptProposedAction(), which would put the proposed action, possibly a move, back in
    // place of the one chosen above.
    event->accept();
    return true;
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            // Enter and move events both derive from QDropEvent, so one cast serves them.
            if (!accept(static_cast<QDropEvent*>(event))) event->ignore();
            // True even when refused, which keeps the event from the widget's own handlers.
            return true;
        case QEvent::DragLeave:
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!accept(drop)) {
                drop->ignore();
                return true;
            }
            // Checked again at the drop itself: the files may have gone, or a job started, since
            // the drag came in.
            dropped_(acceptedPaths(drop->mimeData(), kind_));
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace kavrel
