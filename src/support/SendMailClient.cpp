#include "support/SendMailClient.h"

#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "support/DocumentPrograms.h"
#include "support/QWQueryMailClient.h"
#include "support/SupportSettings.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <optional>

const QString SendMailClient::kDefaultMailProgramID = QStringLiteral("xdg-email");
const QString SendMailClient::kThunderbirdID = QStringLiteral("org.mozilla.thunderbird");
const QString SendMailClient::kEvolutionID = QStringLiteral("org.gnome.Evolution");

namespace {

const char *const kTag = "Mail";

// The message's values, made ready to be handed over.
struct Fields {
    QString subject;
    QString content;
    QString address;
    QStringList files; // absolute paths
};

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// A subject and an address are one line each: a line break would start a
// header of its own in the program's message.
QString singleLine(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    }
    return text;
}

std::optional<Fields> fieldsOf(const MailMessage &message)
{
    if (message.isEmpty())
        return std::nullopt;
    Fields fields;
    fields.subject = singleLine(message.value(QStringLiteral("Subject")).toString());
    fields.content = message.value(QStringLiteral("Content")).toString();
    fields.address = singleLine(message.value(QStringLiteral("Address")).toString());
    if (fields.address.isEmpty())
        fields.address = platform::localized(QStringLiteral("please input address"));
    for (const QVariant &file : message.value(QStringLiteral("Files")).toList()) {
        const QString path = QFileInfo(file.toString()).absoluteFilePath();
        // No mail program has a way to take such a name whole.
        if (hasControlCharacter(path)) {
            // The name stays out of the log: the file may be one of the SafeBox.
            LogMessage(kTag, 0, "Cannot attach a file: its name holds a control character");
            return std::nullopt;
        }
        fields.files.append(path);
    }
    return fields;
}

QString percentEncoded(const QString &text, const QByteArray &keep = QByteArray())
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

QStringList defaultProgramArguments(const Fields &fields)
{
    QStringList arguments {QStringLiteral("--utf8"), QStringLiteral("--subject"), fields.subject,
        QStringLiteral("--body"), fields.content};
    for (const QString &file : fields.files)
        arguments << QStringLiteral("--attach") << file;
    // As a mailto: link the address can never be taken for an option.
    arguments << QStringLiteral("mailto:") + percentEncoded(fields.address, "@");
    return arguments;
}

// One value of Thunderbird's "key=value,key=value" compose text: quoted with
// a quote character it does not contain, so neither a comma nor a quote in it
// can end it early; percent-encoded when it holds both quote characters.
QString composeValue(const QString &value)
{
    for (QChar quote : {u'\'', u'"'}) {
        if (!value.contains(quote))
            return quote + value + quote;
    }
    return percentEncoded(value);
}

QString fileUrl(const QString &path)
{
    return QStringLiteral("file://") + percentEncoded(path, "/");
}

QStringList thunderbirdArguments(const Fields &fields)
{
    QStringList pairs {QStringLiteral("to=") + composeValue(fields.address),
        QStringLiteral("subject=") + composeValue(fields.subject),
        QStringLiteral("body=") + composeValue(fields.content)};
    if (!fields.files.isEmpty()) {
        QStringList urls;
        for (const QString &file : fields.files)
            urls.append(fileUrl(file));
        pairs.append(QStringLiteral("attachment=") + composeValue(urls.join(u',')));
    }
    return {QStringLiteral("-compose"), pairs.join(u',')};
}

QStringList evolutionArguments(const Fields &fields)
{
    QString link = QStringLiteral("mailto:") + percentEncoded(fields.address, "@") + QStringLiteral("?subject=")
        + percentEncoded(fields.subject) + QStringLiteral("&body=") + percentEncoded(fields.content);
    for (const QString &file : fields.files)
        link += QStringLiteral("&attach=") + percentEncoded(file);
    return {link};
}

bool startProgram(const QString &executable, const MailMessage &message, QStringList (*argumentsFor)(const Fields &))
{
    const std::optional<Fields> fields = fieldsOf(message);
    if (!fields)
        return false;
    const QString program = QStandardPaths::findExecutable(executable);
    if (program.isEmpty()) {
        LogMessage(kTag, 0, "The mail program %@ is not installed", executable);
        return false;
    }
    QString error;
    if (!documentprograms::startDetached(program, argumentsFor(*fields), &error)) {
        LogMessage(kTag, 0, "%@", error);
        return false;
    }
    return true;
}

} // namespace

bool SendMailClient::sendMail(const MailMessage &message)
{
    return sendMailMailID(message, SupportSettings::defaultMailClient());
}

bool SendMailClient::sendMailMailID(const MailMessage &message, const QString &identifier)
{
    if (identifier.isEmpty() || identifier == kDefaultMailProgramID
        || QWQueryMailClient::foundApplications(identifier).isEmpty())
        return sendMailByDefaultProgram(message);
    if (identifier == kThunderbirdID)
        return sendMailByThunderbird(message);
    if (identifier == kEvolutionID)
        return sendMailByEvolution(message);
    LogMessage(kTag, 0, "No way to compose a message in %@", identifier);
    return false;
}

bool SendMailClient::sendMailByDefaultProgram(const MailMessage &message)
{
    // Without a program for "mailto:" links the desktop's composer starts and
    // fails where nobody sees it.
    if (QWQueryMailClient::defaultMailClient().isEmpty()) {
        LogMessage(kTag, 0, "No program of the desktop composes mail");
        return false;
    }
    return startProgram(QStringLiteral("xdg-email"), message, defaultProgramArguments);
}

bool SendMailClient::sendMailByThunderbird(const MailMessage &message)
{
    return startProgram(QStringLiteral("thunderbird"), message, thunderbirdArguments);
}

bool SendMailClient::sendMailByEvolution(const MailMessage &message)
{
    return startProgram(QStringLiteral("evolution"), message, evolutionArguments);
}
