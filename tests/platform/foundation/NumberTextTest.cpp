/*
 * Checks that count, decimal and size text follows the process default locale. Each table row sets
 * its locale, builds its text while that locale is in force, and restores the previous default
 * before the next row. All comparisons run afterwards, so they no longer depend on any locale.
 */
#include "platform/foundation/NumberText.h"

#include <QLocale>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The default locale of one test, given back at its end.
class LocaleScope {
public:
    // previous_ is built before this body runs, so it already holds the default that was in force
    // before the switch.
    explicit LocaleScope(const char *name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ~LocaleScope() { QLocale::setDefault(previous_); }

private:
    // A default-built QLocale copies the current default locale; the destructor puts it back so
    // later rows and tests start from it.
    QLocale previous_;
};

// The text is formatted when the row is built, so by comparison time it is plain text; locale and
// what only label a failure.
struct NumberCase {
    const char *locale;
    const char *what;
    QString text;
    const char *expected;
};

} // namespace

// Counts and sizes group their thousands as the locale does, one byte is
// singular, and a unit stands apart from its figure.
TEST(NumberText, CountsAndSizesFollowTheLocale)
{
    const auto row
        = [](const char *locale, const char *what, const std::function<QString()> &make, const char *expected) {
              // The scope has to live while make() runs so the text is formatted under the row's
              // locale; it ends when the lambda returns.
              const LocaleScope scope(locale);
              return NumberCase {locale, what, make(), expected};
          };
    // 1027 groups as "1,027" in en_US, "1.027" in de_DE and not at all in C. 1572864 is 1.5 ×
    // 1048576, hence "1.5 MB". 1048575 is one byte short of that and stays in KB as 1,024.00.
    const NumberCase cases[] = {
        row(
            "en_US", "count", [] { return platform::countText(1027); }, "1,027"),
        row(
            "de_DE", "count", [] { return platform::countText(1027); }, "1.027"),
        row(
            "C", "count", [] { return platform::countText(1027); }, "1027"),
        row(
            "en_US", "whole megabytes", [] { return platform::decimalText(57902, 0); }, "57,902"),
        row(
            "en_US", "one byte", [] { return platform::sizeText(1); }, "1 byte"),
        row(
            "en_US", "bytes", [] { return platform::sizeText(1023); }, "1,023 bytes"),
        row(
            "en_US", "zero bytes", [] { return platform::sizeText(0); }, "0 bytes"),
        row(
            "en_US", "kilobytes", [] { return platform::sizeText(10240, {.kilobytes = 0}); }, "10 KB"),
        row(
            "en_US", "grouped kilobytes", [] { return platform::sizeText(1048575); }, "1,024.00 KB"),
        row(
            "en_US", "megabytes", [] { return platform::sizeText(1572864, {.megabytes = 1}); }, "1.5 MB"),
        row(
            "en_US", "gigabytes", [] { return platform::sizeText(107374182400, {.gigabytes = 0}); }, "100 GB"),
    };
    // All rows share one test, so each failure names its locale and case.
    for (const NumberCase &c : cases)
        EXPECT_EQ(c.text, QString::fromLatin1(c.expected)) << c.locale << " " << c.what;
}
