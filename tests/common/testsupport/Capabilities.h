#pragma once

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/types.h>

// What a test may need that a machine (a container, a chroot, a build tree
// in a private home) may lack. Each probe returns why the need is not met,
// or an empty text when it is; a test asks first and skips with the reason:
//   SKIP_UNLESS_CAPABLE(testsupport::missingUserNamespaces());
namespace testsupport {

// The user and group "nobody", which tests drop to when running as root.
constexpr uid_t kUnprivilegedId = 65534;

// An unprivileged user may make a user namespace of its own (unshare -Ur).
QString missingUserNamespaces();
// "/" is a mount point in this process's view (not so in a chroot).
QString missingRootMount();
// A mount that this process can see holds `path` (none does in a chroot
// whose root is no mount point of its own).
QString missingVisibleMount(const QString &path);
// The host name `name` resolves to an address (a chroot made without an
// /etc/hosts resolves not even "localhost").
QString missingHostName(const QString &name);
// /dev/fuse can be opened.
QString missingFuse();
// The superuser may run a child as user nobody, and nobody may run each of
// `programs` and read each of `readable` (every folder on the way searchable).
// Without root there is no one to drop to: the tests run as they are, and
// this is met.
QString missingUnprivilegedAccess(const QStringList &programs, const QStringList &readable = {});
// As above, but the superuser is required: the test itself runs a child as
// nobody.
QString missingUnprivilegedChild(const QStringList &programs, const QStringList &readable = {});

} // namespace testsupport

// Skips the running test, with the reason, when `missing` is not empty.
#define SKIP_UNLESS_CAPABLE(missing)                                                                                   \
    do {                                                                                                               \
        if (const QString reason_ = (missing); !reason_.isEmpty())                                                     \
            GTEST_SKIP() << reason_.toStdString();                                                                     \
    } while (false)
