#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The settings the support services read: where the library lies, the
// programs and services the user chose, and the installation's identity.
namespace SupportSettings {

inline const QString kLibraryPathKey = QStringLiteral("String_Library_Path");
inline const QString kCrashReportAddressKey = QStringLiteral("String_CrashReportAddress");
inline const QString kDefaultMailClientKey = QStringLiteral("String_DefaultMailClient");
inline const QString kPublicAddressEchoURLKey = QStringLiteral("String_PublicAddressEchoURL");
inline const QString kAnalyticsAccountCodeKey = QStringLiteral("String_AnalyticsAccountCode");
inline const QString kUniqueIdentifierKey = QStringLiteral("String_UniqueIdentifier");
inline const QString kAppleLanguagesKey = QStringLiteral("AppleLanguages");

// The keys with the values registered at start, as the settings file
// would hold them.
platform::RegisteredDefaults registeredDefaults();
void registerDefaults();

// The library folder used when none is set: "Paperloft 2 Library" in the
// user's documents folder.
QString defaultLibraryPath();

// As the user typed it; LibraryFolderPath() gives the folder it names.
QString libraryPath();
void setLibraryPath(const QString &path);
// Where crash reports are sent; empty sends none.
QString crashReportAddress();
// The mail program's identifier as SendMailClient names them.
QString defaultMailClient();
void setDefaultMailClient(const QString &identifier);
// The service that tells this machine its public address: an https address,
// or an http address on this machine's loopback interface; empty asks none.
QString publicAddressEchoURL();
void setPublicAddressEchoURL(const QString &url);
// Empty when the built-in account code is to be used.
QString analyticsAccountCode();
void setAnalyticsAccountCode(const QString &code);
// The installation's analytics client id; empty until the first event.
QString uniqueIdentifier();
void setUniqueIdentifier(const QString &identifier);
// The user's languages, most preferred first, as a setting; nothing in the
// program writes it.
QVariantList appleLanguages();
void setAppleLanguages(const QVariantList &languages);
// The user's languages, most preferred first: the setting above when it
// holds any, else those of the user's locale ("de-DE", "de"); none for the
// bare "C" locale.
QStringList preferredLanguages(const QLocale &locale = QLocale::system());

} // namespace SupportSettings
