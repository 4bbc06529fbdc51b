#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

// Turns a byte stream read in arbitrary pieces into UTF-8 text, holding back
// a character whose bytes were cut by the end of a piece until the rest comes.
class Utf8TextAssembler {
public:
    QString take(QByteArrayView bytes);
    // Whatever is still held back, as text (an unfinished character becomes
    // a replacement character).
    QString finish();

private:
    QByteArray pending_;
};

// Reads what the process writes to standard output and standard error, in
// place of the terminal, and hands it to a sink as text, until destroyed.
class ConsoleCapture {
public:
    using Sink = std::function<void(const QString &text)>;

    // Nothing (and the descriptors untouched) when the pipes cannot be made.
    static std::unique_ptr<ConsoleCapture> start(Sink sink);

private:
    struct Token { };

public:
    ConsoleCapture(Token, Sink sink);
    // Gives the terminal back, hands over what is still in the pipes and
    // joins the reading thread.
    ~ConsoleCapture();

    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

private:
    struct Stream {
        int readEnd = -1;
        int savedDescriptor = -1;
        Utf8TextAssembler assembler;
    };

    bool redirect(Stream &stream, int descriptor);
    void restore(Stream &stream, int descriptor);
    void run();
    // Reads all that is available; false at the end of the stream or on an error.
    bool drain(Stream &stream);
    void deliver(const QString &text);

    Sink sink_;
    Stream output_;
    Stream error_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
};

// Writes a line to the terminal's standard error, going around a running
// capture so that the line is not read back into the log.
void writeConsoleLine(const QString &text);
