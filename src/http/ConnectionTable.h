#pragma once

#include "http/HTTPReadStream.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

// One entry of the table of persistent connections that all requests share.
struct ConnectionEntry {
    int id = 0;
    QString host;
    int port = 0; // the URL's explicit port, 0 without one
    QString scheme;
    int request = 0; // the requestID using it; 0 while idle
    std::shared_ptr<HTTPReadStream> stream;
    QDateTime expires;
};

// The class-wide state of requests: the connection table and the running
// count under the connection lock, and the progress lock.
namespace requestshared {

std::recursive_mutex &connectionLock();
std::recursive_mutex &progressLock();
QList<std::shared_ptr<ConnectionEntry>> &connectionTable();
int nextConnectionID();
int nextRequestID();
unsigned &runningRequestCount();

} // namespace requestshared
