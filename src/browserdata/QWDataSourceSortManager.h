#pragma once

#include <QString>

// How the shown items are divided into sections and ordered within them
// (QWGroupSortType, QWFileSortType and their directions).
// Every change is announced with "DataSourceSortingChange" and written to the
// settings at once.
class QWDataSourceSortManager {
public:
    static const QString kSortingChangeNotification;

    static QWDataSourceSortManager &shareDataSourceSortManager();
    static void resetForTesting();

    QWDataSourceSortManager(const QWDataSourceSortManager &) = delete;
    QWDataSourceSortManager &operator=(const QWDataSourceSortManager &) = delete;

    int groupSortType() const { return groupSortType_; }
    void setGroupSortType(int type);
    bool groupAscending() const { return groupAscending_; }
    void setGroupAscending(bool ascending);
    int fileSortType() const { return fileSortType_; }
    void setFileSortType(int type);
    bool fileAscending() const { return fileAscending_; }
    void setFileAscending(bool ascending);

    void saveSettingToDisk();

private:
    template<class> friend class SharedInstance;
    QWDataSourceSortManager();
    // Stores a changed value, writes it and announces it.
    template<class T> void change(T &field, T value, void (*write)(T));

    int groupSortType_ = 1;
    bool groupAscending_ = true;
    int fileSortType_ = 1;
    bool fileAscending_ = true;
};
