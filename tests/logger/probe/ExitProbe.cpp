// Logs the given number of records to the log file given, writes a line to
// standard output and returns from main without stopping the logger.
#include "logger/Logger.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 3)
        return 2;
    Logger *logger = LoggerGetDefaultLogger();
    LoggerSetBufferFile(logger, QString::fromLocal8Bit(argv[1]));
    LoggerStart(logger);
    const int count = atoi(argv[2]);
    for (int index = 0; index < count; ++index)
        LogMessage(QStringLiteral("probe"), 1, QStringLiteral("record %d"), index);
    printf("leaving with ünïcödé\n");
    return 0;
}
