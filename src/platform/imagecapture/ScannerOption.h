#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// One option a scanner offers, as read from its descriptor, with its value
// at the time it was read. Copies travel from the SANE thread to the view.
struct ScannerOption {
    enum Type { Bool, Int, Fixed, String, Button, Group };
    enum Constraint { None, Range, WordList, StringList };

    int index = 0;
    QString name;
    QString title;
    QString description;
    Type type = Int;
    Constraint constraint = None;
    double minimum = 0;
    double maximum = 0;
    double quantum = 0;
    QList<double> words;
    QStringList strings;
    QString unit; // "dpi", "mm", "%", ... or empty
    bool active = true;
    bool settable = true;
    bool advanced = false;
    bool automatic = false; // the backend can choose the value itself
    QVariant value; // bool, int, double or QString; invalid for buttons and groups
};
