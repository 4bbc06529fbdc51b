#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a signal on the main thread, so that being
// told to end from outside goes through the same quit request as the menu.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject *parent = nullptr);
    ~TerminationSignal() override; // restores the default handling

    bool isInstalled() const { return notifier_ != nullptr; }

signals:
    void terminationRequested();

private:
    QSocketNotifier *notifier_ = nullptr;
};
