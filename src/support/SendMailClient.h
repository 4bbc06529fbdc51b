#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// A message handed to the user's mail program: "Subject", "Content",
// "Address" (recipient) and "Files" (attachment paths).
using MailMessage = QVariantMap;

// Opens a new message with the documents attached in the user's mail
// program. Every value reaches the program as one argument of a process
// started without a shell.
class SendMailClient {
public:
    // The identifiers SupportSettings::defaultMailClient() holds.
    static const QString kDefaultMailProgramID; // the desktop's own choice, through xdg-email
    static const QString kThunderbirdID;
    static const QString kEvolutionID;

    // Composes in the program SupportSettings::defaultMailClient() names. True when
    // the program was started with the message.
    static bool sendMail(const MailMessage &message);
    // The same with the identifier given; an empty one means the default.
    static bool sendMailMailID(const MailMessage &message, const QString &identifier);

    static bool sendMailByDefaultProgram(const MailMessage &message);
    static bool sendMailByThunderbird(const MailMessage &message);
    static bool sendMailByEvolution(const MailMessage &message);
};
