#pragma once

#include "platform/tls/SecureStatus.h"
#include "platform/tls/TlsSettings.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

namespace platform::tls {

// Moves raw bytes between a session and its transport. A read function fills
// at most `*length` bytes and sets `*length` to what it delivered; a write
// function sends at most `*length` bytes and sets `*length` to what it sent.
// Both answer a Status: success when the whole count moved, StatusWouldBlock
// when the transport has no more for now (any partial count still counts),
// StatusClosedAbort when it failed or reached its end.
using ReadFunction = std::function<int(char *buffer, size_t *length)>;
using WriteFunction = std::function<int(const char *data, size_t *length)>;

// One TLS session, client or server side, over a non-blocking transport.
// Every operation returns at once: StatusWouldBlock means "call again once
// the transport is readable or writable". Not thread-safe; use it from one
// thread or queue at a time.
class Session {
public:
    // Applies `settings` in their fixed order. Null with `error` set to the
    // failing step's text ("Error in SSLSetCertificate", ...) on a failure.
    static std::unique_ptr<Session> create(const Settings &settings, QString *error);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void setIoFunctions(ReadFunction read, WriteFunction write);
    // Uses a connected non-blocking socket descriptor as the transport. The
    // session does not own it.
    void setDescriptor(int descriptor);

    int handshake();
    bool isEstablished() const;
    // Decrypts up to `length` bytes. Success may deliver fewer than asked;
    // StatusWouldBlock delivers none. StatusClosedGraceful is the peer's
    // orderly end, StatusClosedAbort an end without it.
    int read(void *buffer, size_t length, size_t *processed);
    // Takes all `length` bytes (`*processed` = length) unless it fails. When
    // the transport cannot take all of the encrypted bytes it answers
    // StatusWouldBlock and keeps them; a later write, of no new data or of
    // more, sends them first.
    int write(const void *data, size_t length, size_t *processed);
    // Decrypted bytes ready to read without touching the transport.
    size_t bufferedReadSize() const;
    // Encrypted bytes the transport has not taken yet.
    size_t pendingWriteSize() const;
    // Sends the orderly end of the session (close notify).
    int close();

    // What the last failure was, in the TLS library's words (for logs).
    QString failureReason() const;
    QString protocolVersion() const;
    QString cipherName() const;

    // The library's state, known only to the implementation.
    struct State;

private:
    explicit Session(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace platform::tls
