#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <memory>
#include <vector>

class QWFileNode;
using QWFileNodePtr = std::shared_ptr<QWFileNode>;

// One entry of a folder snapshot: a document (file or document package)
// with the identity and dates that tell its changes apart, or a folder with
// its sub-folders and documents.
class QWFileNode {
public:
    QWFileNode(QString path, quint64 inode);
    ~QWFileNode(); // frees any depth of tree without recursion
    QWFileNode(const QWFileNode &) = delete;
    QWFileNode &operator=(const QWFileNode &) = delete;

    const QString &path() const { return path_; }
    // The low 32 bits of the inode number (0 for the root).
    quint32 nodeID() const { return quint32(inode_ & 0xffffffffu); }
    quint64 inode() const { return inode_; }
    quint64 device() const { return device_; }
    void setDevice(quint64 device) { device_ = device; }
    // Content modification, to the whole second; invalid for folders.
    const QDateTime &date() const { return date_; }
    void setDate(const QDateTime &date) { date_ = date; }
    const QDateTime &created() const { return created_; }
    void setCreated(const QDateTime &created) { created_ = created; }
    qint64 size() const { return size_; }
    void setSize(qint64 size) { size_ = size; }
    // Content modification and birth to the nanosecond since 1970; birth 0
    // where the file system reports none.
    qint64 modifiedNanoseconds() const { return modifiedNanoseconds_; }
    void setModifiedNanoseconds(qint64 value) { modifiedNanoseconds_ = value; }
    qint64 birthNanoseconds() const { return birthNanoseconds_; }
    void setBirthNanoseconds(qint64 value) { birthNanoseconds_ = value; }

    void addFolder(QWFileNodePtr node);
    void addFile(QWFileNodePtr node);
    const std::vector<QWFileNodePtr> &folderNodes() const { return folderNodes_; }
    const std::vector<QWFileNodePtr> &fileNodes() const { return fileNodes_; }

private:
    QString path_;
    quint64 inode_ = 0;
    quint64 device_ = 0;
    QDateTime date_;
    QDateTime created_;
    qint64 size_ = 0;
    qint64 modifiedNanoseconds_ = 0;
    qint64 birthNanoseconds_ = 0;
    std::vector<QWFileNodePtr> folderNodes_;
    std::vector<QWFileNodePtr> fileNodes_;
};

Q_DECLARE_METATYPE(std::shared_ptr<const QWFileNode>)
