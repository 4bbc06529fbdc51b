#pragma once

#include <QDrag>
#include <QList>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace testsupport {

// A window that drags its files out when pressed, as a file manager does.
class FileDragSource : public QWidget {
public:
    QList<QUrl> urls;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *data = new QMimeData;
        data->setUrls(urls);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }
};

} // namespace testsupport
