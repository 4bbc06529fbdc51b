/*
 * Wraps SQLite's "unix" file layer so that tests can make chosen files fail. The constructor
 * stores the path fragment in shared static state and registers the wrapper as SQLite's default
 * layer. The destructor makes "unix" the default again and unregisters the wrapper. open flags
 * each file whose name holds the fragment and opens the real file in memory placed just after the
 * wrapper. Every I/O method forwards to that real file except write and mapShared, which check the
 * fault currently set. Because the state and the layer are statics, only one instance may live at
 * a time, and setFault may switch faults while connections stay open.
 */
#pragma once

#include <QByteArray>
#include <QFile>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace testsupport {

// A layer under SQLite, its default while the object lives, through which
// the files whose path holds `pathPart` fail as they do on a disk with no
// room left, or in a folder that may not be written (which the superuser
// may write all the same). Everything else passes straight through to the
// system's own layer. One at a time.
class FaultyDisk {
public:
    enum class Fault {
        None,
        // Writes fail with SQLITE_FULL.
        Full,
        // No file can be made: new files, and the shared memory of a
        // store's log, fail to open as for want of permission.
        ReadOnlyFolder,
    };

    explicit FaultyDisk(QByteArray pathPart)
    {
        state().pathPart = std::move(pathPart);
        state().fault = Fault::None;
        // The second argument 1 makes this layer the default, so connections opened without a
        // layer name go through it.
        sqlite3_vfs_register(&layer(), 1);
    }
    ~FaultyDisk()
    {
        state().fault = Fault::None;
        // "unix" is made the default before the wrapper is unregistered, so connections opened
        // later use the system layer again.
        sqlite3_vfs_register(system(), 1);
        sqlite3_vfs_unregister(&layer());
    }
    FaultyDisk(const FaultyDisk &) = delete;
    FaultyDisk &operator=(const FaultyDisk &) = delete;

    void setFault(Fault fault) { state().fault = fault; }

private:
    struct State {
        QByteArray pathPart;
        // Atomic so that a fault set by the test on one thread is seen by SQLite calls on another.
        std::atomic<Fault> fault = Fault::None;
    };
    static State &state()
    {
        static State state;
        return state;
    }
    static sqlite3_vfs *system()
    {
        static sqlite3_vfs *const system = sqlite3_vfs_find("unix");
        return system;
    }

    // SQLite allocates szOsFile bytes for each open file. The wrapper occupies the start of that
    // block, and the system's own file begins right after it, which real() reaches with this + 1.
    struct File {
        sqlite3_file base;
        const char *name;
        bool faulty;
        sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
    };
    static File *wrapper(sqlite3_file *file) { return reinterpret_cast<File *>(file); }
    // Only files flagged in open can fail, and only while the matching fault is set.
    static bool failsWith(sqlite3_file *file, Fault fault) { return wrapper(file)->faulty && state().fault == fault; }
    // A failure for want of permission, with the system's reason SQLite asks
    // for afterwards.
    static int refused()
    {
        errno = EACCES;
        return SQLITE_CANTOPEN;
    }

    static int write(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
    {
        // Only writes fail under Full; reads, syncs and truncates still go through.
        if (failsWith(file, Fault::Full))
            return SQLITE_FULL;
        sqlite3_file *real = wrapper(file)->real();
        return real->pMethods->xWrite(real, data, amount, offset);
    }

    static int mapShared(sqlite3_file *file, int page, int size, int extend, void volatile **out)
    {
        // Shared memory is refused only when the database's "-shm" file does not yet exist, that
        // is, when mapping would have to create it. For "a.db", the check is on "a.db-shm".
        if (failsWith(file, Fault::ReadOnlyFolder) && !QFile::exists(QFile::decodeName(wrapper(file)->name) + "-shm"))
            return refused();
        sqlite3_file *real = wrapper(file)->real();
        return real->pMethods->xShmMap(real, page, size, extend, out);
    }

// Builds a capture-less lambda that forwards a call to the real file's method of the same name.
// `##__VA_ARGS__` drops the comma when the method takes no extra arguments.
#define FAULTY_DISK_FORWARD(name, signature, ...)                                                                      \
    auto name = [] signature {                                                                                         \
        sqlite3_file *real = wrapper(file)->real();                                                                    \
        return real->pMethods->name(real, ##__VA_ARGS__);                                                              \
    }

    static const sqlite3_io_methods *methods()
    {
        FAULTY_DISK_FORWARD(xClose, (sqlite3_file * file));
        FAULTY_DISK_FORWARD(
            xRead, (sqlite3_file * file, void *data, int amount, sqlite3_int64 offset), data, amount, offset);
        FAULTY_DISK_FORWARD(xTruncate, (sqlite3_file * file, sqlite3_int64 size), size);
        FAULTY_DISK_FORWARD(xSync, (sqlite3_file * file, int flags), flags);
        FAULTY_DISK_FORWARD(xFileSize, (sqlite3_file * file, sqlite3_int64 * size), size);
        FAULTY_DISK_FORWARD(xLock, (sqlite3_file * file, int lock), lock);
        FAULTY_DISK_FORWARD(xUnlock, (sqlite3_file * file, int lock), lock);
        FAULTY_DISK_FORWARD(xCheckReservedLock, (sqlite3_file * file, int *out), out);
        FAULTY_DISK_FORWARD(xFileControl, (sqlite3_file * file, int op, void *arg), op, arg);
        FAULTY_DISK_FORWARD(xSectorSize, (sqlite3_file * file));
        FAULTY_DISK_FORWARD(xDeviceCharacteristics, (sqlite3_file * file));
        FAULTY_DISK_FORWARD(xShmLock, (sqlite3_file * file, int offset, int count, int flags), offset, count, flags);
        auto xShmBarrier = [](sqlite3_file *file) {
            sqlite3_file *real = wrapper(file)->real();
            real->pMethods->xShmBarrier(real);
        };
        FAULTY_DISK_FORWARD(xShmUnmap, (sqlite3_file * file, int deleteFlag), deleteFlag);
        // Capture-less lambdas convert to the function pointers this table needs. Version 2
        // includes the shared-memory methods, and the two later slots stay null. The table is
        // static, so every file can point at it.
        static const sqlite3_io_methods methods {2, xClose, xRead, write, xTruncate, xSync, xFileSize, xLock, xUnlock,
            xCheckReservedLock, xFileControl, xSectorSize, xDeviceCharacteristics, mapShared, xShmLock, xShmBarrier,
            xShmUnmap, nullptr, nullptr};
        return &methods;
    }
#undef FAULTY_DISK_FORWARD

    static int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        File *wrapped = wrapper(file);
        wrapped->name = name;
        // A null name, which SQLite passes for some temporary files, is never flagged.
        wrapped->faulty = name && std::strstr(name, state().pathPart.constData());
        // Clearing pMethods before any early return keeps SQLite from calling xClose on a file
        // that never opened.
        file->pMethods = nullptr;
        // Under ReadOnlyFolder, only the creation of a file that does not yet exist is refused;
        // existing files open normally.
        if (wrapped->faulty && state().fault == Fault::ReadOnlyFolder && (flags & SQLITE_OPEN_CREATE)
            && !QFile::exists(QFile::decodeName(name)))
            return refused();
        const int status = system()->xOpen(system(), name, wrapped->real(), flags, outFlags);
        // The wrapper's methods are installed only when the system open set its own, so a failed
        // open is not closed through them.
        file->pMethods = wrapped->real()->pMethods ? methods() : nullptr;
        return status;
    }

    static sqlite3_vfs &layer()
    {
        static sqlite3_vfs layer = [] {
            // The copy keeps every other method of the system layer, such as delete and access, so
            // those pass straight through.
            sqlite3_vfs copy = *system();
            copy.zName = "faulty";
            // szOsFile is enlarged so that each allocation holds both the wrapper and the system's
            // file.
            copy.szOsFile = int(sizeof(File)) + system()->szOsFile;
            copy.xOpen = open;
            copy.pAppData = system()->pAppData;
            return copy;
        }();
        return layer;
    }
};

} // namespace testsupport
