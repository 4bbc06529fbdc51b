#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Writes a zip archive of the given members (name, content), deflated, for
// tests that need office files, EPUBs or archives made on the spot.
bool writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &members);
