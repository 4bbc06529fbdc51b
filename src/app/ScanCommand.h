#pragma once

#include <QObject>

class QWidget;

// The Scan command: each run opens one more scanner window. The scanners'
// backends end with the program.
class ScanCommand : public QObject {
public:
    // The windows open centred on the screen `over` is on.
    ScanCommand(QWidget *over, QObject *parent);

    void run() const;

private:
    QWidget *over_;
};
