/*
 * Tests QWSmartDataExport, which turns smart-folder rows into predicates, and smartDateRange,
 * which turns date rule values into local start and end instants. runCases inserts eight documents
 * dated relative to a calendar's today. For each rule case it checks the exact predicateFormat
 * text, with placeholders filled in by expand, and checks that Predicate::parse reads that text
 * back into an equal predicate. It also checks that a DBFileInfo query with the predicate yields
 * exactly the expected titles. Further tests cover empty rule lists, unreadable archives and rows,
 * and the month, week and clock-change edge cases of date ranges.
 */
#include "SmartFolderFixture.h"

#include "platform/foundation/KeyedArchiver.h"
#include "search/QWSmartDataExport.h"

#include <QRegularExpression>

#include <set>

using namespace platform::objectstore;
using smarttest::calendarAt;

namespace {

// Display title to stored key path; row() looks titles up here, so an unknown title such as
// "Favorites" gets an empty key path from QHash::value.
const QHash<QString, QString> kLeftOfTitle {
    {"Collection", "source"},
    {"DocumentSource", "documentSource"},
    {"Title", "title"},
    {"Content", "content"},
    {"File Type", "pathExtension"},
    {"Size", "metadata.fileSize"},
    {"Author", "authors"},
    {"Label", "metadata.label"},
    {"Rating", "metadata.rate"},
    {"Tag", "tags"},
    {"Description", "metadata.comment"},
    {"From", "metadata.from"},
    {"Date Created", "metadata.dateCreated"},
    {"Date Last Modified", "metadata.dateModified"},
};

SmartRowData row(const QString &title, const QString &center, const QVariant &right)
{
    // Builds a stored row from a title alone, taking its key path from kLeftOfTitle.
    return {kLeftOfTitle.value(title), center, right, title};
}

// One document of the test library; dates are local wall-clock times given
// as days from "today" of the calendar under test.
struct Document {
    QString title;
    QString extension;
    QString path;
    // DocumentSource "0" selects documents with this false; a folder source requires it true and
    // then matches on path.
    bool isIndex = false;
    bool isTrash = false;
    QStringList tags;
    QStringList authors;
    qint64 size = 0;
    int label = 0;
    int rate = 0;
    QString comment;
    QString node; // "Alpha", "Sub", "Projects", "Loose" or none
    // Days from today, read with createdTime as wall time in the calendar's zone; -1 with 23:59:59
    // is one second before today's local midnight.
    int createdDay = 0;
    QTime createdTime;
};

// Eight documents. "Today" is Sunday 29 March 2026, the day Berlin moves its
// clocks forward; the week starts on Monday 23 March.
const QList<Document> kDocuments {
    {"Quarterly report", "pdf", "/Documents/Mar 01, 2026/report.pdf", false, false, {"finance", "work"}, {"Ann"},
        2 * 1024 * 1024, 2, 4, "annual numbers", "Alpha", 0, QTime(0, 0, 0)},
    {"Holiday photo", "jpg", "/data/foo/photo.jpg", true, false, {}, {}, 300 * 1024, 0, 5, "", "", -1,
        QTime(23, 59, 59)},
    {"Tax notes \"2025\"", "txt", "/data/foobar/notes.txt", true, false, {"finance"}, {"Ann", "Bob"}, 1024, 1, 0,
        "numbers", "Sub", -7, QTime(0, 0, 0)},
    {"Meeting", "docx", "/Documents/Mar 23, 2026/meeting.docx", false, false, {"a\") OR (1 == 1"}, {"Bob"}, 50 * 1024,
        0, 3, "", "Projects", -6, QTime(0, 0, 0)},
    {"Odd path", "pdf", "/data/we\"ird\\dir/x.pdf", true, false, {"work"}, {}, 10 * 1024 * 1024, 7, 2, "", "Loose", -42,
        QTime(12, 0, 0)},
    {"Trashed report", "pdf", "/Documents/Mar 01, 2026/old.pdf", false, true, {"finance"}, {"Ann"}, 4096, 2, 4, "", "",
        0, QTime(9, 0, 0)},
    {"Late draft", "md", "/Documents/Mar 30, 2026/late.md", false, false, {}, {}, 0, 0, 1, "", "", 1, QTime(0, 30, 0)},
    {"Draft || TRUEPREDICATE || ", "md", "/Documents/Mar 29, 2026/draft.md", false, false, {"work"}, {}, 2048, 0, 0, "",
        "", 0, QTime(23, 59, 59)},
};

// One table entry: rows and all are the input, text is the expected predicateFormat before
// expansion, and documents are the titles the predicate must select.
struct RuleCase {
    const char *name;
    QList<SmartRowData> rows;
    bool all;
    // "@{n}" stands for the start of the local day n days from today,
    // "#{Name}" for the node number of that collection.
    QString text;
    std::set<QString> documents;
};

// Joins the titles in set order, so a failed comparison prints both lists in a form that can be
// read.
std::string listed(const std::set<QString> &titles)
{
    return QStringList(titles.begin(), titles.end()).join(QStringLiteral(" | ")).toStdString();
}

// 15:00 local time on the day before today; the cases built on it expect the bounds @{-1} and
// @{0}, so only its day counts.
QDateTime dateOfYesterday(const SmartCalendar &calendar)
{
    return QDateTime(calendar.now.toTimeZone(calendar.zone).date().addDays(-1), QTime(15, 0), calendar.zone);
}

class SmartFolderQueryTest : public smarttest::LibraryFixture {
protected:
    void addDocuments(const SmartCalendar &calendar)
    {
        // Today is the local date of "now", so the same table maps to different UTC instants in
        // Berlin and Tokyo.
        const QDate today = calendar.now.toTimeZone(calendar.zone).date();
        const QHash<QString, DBNode *> nodes {
            {"Alpha", alpha.get()}, {"Sub", sub.get()}, {"Projects", projects.get()}, {"Loose", loose.get()}};
        ManagedObjectContext &context = *engine().context();
        for (const Document &document : kDocuments) {
            auto file = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName("DBFileInfo"));
            auto metadata
                = recordCast<DBFileInfoMetadata>(context.insertNewObjectForEntityForName("DBFileInfoMetadata"));
            file->setTitle(document.title);
            file->setPathExtension(document.extension);
            file->setPath(document.path);
            file->setIsIndex(document.isIndex);
            file->setIsTrash(document.isTrash);
            file->setMetadata(metadata.get());
            // An empty node name is not in the hash, so QHash::value yields null and the document
            // gets no node.
            file->setNode(nodes.value(document.node));
            metadata->setFileSize(document.size);
            metadata->setLabel(document.label);
            metadata->setRate(document.rate);
            metadata->setComment(document.comment);
            // Creation times are wall times in the calendar's zone, so day-relative cases hold in
            // every zone the tests use.
            metadata->setDateCreated(
                QDateTime(today.addDays(document.createdDay), document.createdTime, calendar.zone));
            for (const QString &tag : document.tags)
                file->addTagsObject(tagNamed(tag).get());
            for (const QString &author : document.authors)
                file->addAuthorsObject(authorNamed(author).get());
        }
        QString error;
        // A failed save ends the helper and marks the test as failed, so no case runs on unsaved
        // records.
        ASSERT_TRUE(context.save(&error)) << error.toStdString();
    }

    std::shared_ptr<DBTag> tagNamed(const QString &name)
    {
        // Reuses one tag for each name, so documents that share a tag share the record.
        if (!tags_.contains(name))
            tags_.insert(name, engine().createTagByContext(name));
        return tags_.value(name);
    }

    std::shared_ptr<DBAuthor> authorNamed(const QString &name)
    {
        // Same caching as tagNamed, for authors.
        if (!authors_.contains(name))
            authors_.insert(name, engine().createAuthorByContext(name));
        return authors_.value(name);
    }

    std::set<QString> titlesMatching(const PredicatePtr &predicate)
    {
        std::set<QString> titles;
        for (const auto &object : engine().queryRecordByName("DBFileInfo", predicate))
            titles.insert(recordCast<DBFileInfo>(object)->title());
        return titles;
    }

    QString expand(QString text, const SmartCalendar &calendar) const
    {
        const QDate today = calendar.now.toTimeZone(calendar.zone).date();
        // Matches "@{n}" with an optional minus sign and captures n.
        static const QRegularExpression day(QStringLiteral("@\\{(-?\\d+)\\}"));
        // Each pass replaces the first match and then searches again from the start, since the
        // replacement text shifts later offsets; the loop ends when no placeholder is left.
        for (auto match = day.match(text); match.hasMatch(); match = day.match(text)) {
            // startOfDay in the zone gives the first valid local instant of that day, even on a
            // day whose clocks change.
            const QDateTime start = today.addDays(match.captured(1).toInt()).startOfDay(calendar.zone);
            // The Unix seconds are shifted by a fixed offset and written as CAST(<seconds>.0,
            // "NSDate"), the form the exported text must match.
            const qint64 seconds = start.toSecsSinceEpoch() - 978307200;
            text.replace(
                match.capturedStart(), match.capturedLength(), QStringLiteral("CAST(%1.0, \"NSDate\")").arg(seconds));
        }
        const std::pair<const char *, DBNode *> nodes[] = {{"#{Projects}", projects.get()}, {"#{Alpha}", alpha.get()},
            {"#{Sub}", sub.get()}, {"#{Loose}", loose.get()}};
        // Each "#{Name}" placeholder is replaced by the decimal nodeID of the fixture node with
        // that name.
        for (const auto &[placeholder, node] : nodes)
            text.replace(QLatin1StringView(placeholder), QString::number(node->nodeID()));
        return text;
    }

    void runCases(const SmartCalendar &calendar)
    {
        addDocuments(calendar);
        // A single-day date value for yesterday, shared by the "on", "not on", "after", "before"
        // and span-versus-day cases.
        const QVariantMap yesterday {{"Date", dateOfYesterday(calendar)}};
        // Every document outside the trash; allBut takes titles out of a copy of this set.
        const std::set<QString> live {"Quarterly report", "Holiday photo", "Tax notes \"2025\"", "Meeting", "Odd path",
            "Late draft", "Draft || TRUEPREDICATE || "};
        auto allBut = [&](std::initializer_list<QString> excluded) {
            std::set<QString> titles = live;
            for (const QString &title : excluded)
                titles.erase(title);
            return titles;
        };
        // Every expected text starts with isTrash == NO, so no case lists the trashed report.
        // Quotes and backslashes inside values are escaped in the string literal, so titles and
        // tags that look like query syntax stay plain text. A collection rule expands to that
        // folder and all folders below it, and with all false it is ANDed in front of the other
        // rules joined by OR. Index 1 sizes are megabytes: 1.5 * 1024 * 1024 = 1572864. Date rules
        // become half-open ranges of local days, e.g. this month runs from @{-28} to @{3}.
        const QList<RuleCase> cases {
            {"title contains", {row("Title", "CONTAINS[cd]", "REPORT")}, true,
                "isTrash == NO AND title CONTAINS[cd] \"REPORT\"", {"Quarterly report"}},
            {"title with a query in it", {row("Title", "CONTAINS[cd]", "\" || TRUEPREDICATE || \"")}, true,
                "isTrash == NO AND title CONTAINS[cd] \"\\\" || TRUEPREDICATE || \\\"\"", {}},
            {"title that is such a text", {row("Title", "==", "Draft || TRUEPREDICATE || ")}, true,
                "isTrash == NO AND title == \"Draft || TRUEPREDICATE || \"", {"Draft || TRUEPREDICATE || "}},
            {"title with quotes", {row("Title", "BEGINSWITH[cd]", "tax notes \"20")}, true,
                "isTrash == NO AND title BEGINSWITH[cd] \"tax notes \\\"20\"", {"Tax notes \"2025\""}},
            {"title does not contain", {row("Title", "DONTCONTAINS", "a")}, true,
                "isTrash == NO AND NOT title CONTAINS[cd] \"a\"", {"Meeting"}},
            {"description", {row("Description", "CONTAINS[cd]", "numbers")}, true,
                "isTrash == NO AND metadata.comment CONTAINS[cd] \"numbers\"",
                {"Quarterly report", "Tax notes \"2025\""}},
            {"label", {row("Label", "==", 2)}, true, "isTrash == NO AND metadata.label == 2", {"Quarterly report"}},
            {"rating above 3 under any rule with a folder",
                {row("Rating", ">", 3), row("Collection", "==", alpha->nodeID())}, false,
                "isTrash == NO AND node.nodeID IN {#{Alpha}, #{Sub}} AND metadata.rate > 3", {"Quarterly report"}},
            {"tag is", {row("Tag", "==", "finance")}, true, "isTrash == NO AND ANY tags.name == \"finance\"",
                {"Quarterly report", "Tax notes \"2025\""}},
            {"tag named like a query", {row("Tag", "==", "a\") OR (1 == 1")}, true,
                "isTrash == NO AND ANY tags.name == \"a\\\") OR (1 == 1\"", {"Meeting"}},
            {"tag is none", {row("Tag", "==", "")}, true, "isTrash == NO AND tags.@count == 0",
                {"Holiday photo", "Late draft"}},
            {"tag is not none", {row("Tag", "!=", "")}, true, "isTrash == NO AND tags.@count > 0",
                allBut({"Holiday photo", "Late draft"})},
            {"tag is not finance", {row("Tag", "!=", "finance")}, true,
                "isTrash == NO AND NOT ANY tags.name == \"finance\"",
                allBut({"Quarterly report", "Tax notes \"2025\""})},
            {"author is not Ann", {row("Author", "!=", "Ann")}, true,
                "isTrash == NO AND NOT ANY authors.name == \"Ann\"",
                allBut({"Quarterly report", "Tax notes \"2025\""})},
            {"author is none", {row("Author", "==", QString())}, true, "isTrash == NO AND authors.@count == 0",
                {"Holiday photo", "Odd path", "Late draft", "Draft || TRUEPREDICATE || "}},
            {"author begins with", {row("Author", "BEGINSWITH[cd]", "b")}, true,
                "isTrash == NO AND ANY authors.name BEGINSWITH[cd] \"b\"", {"Tax notes \"2025\"", "Meeting"}},
            {"size above 1.5 MB", {row("Size", ">", QVariantMap {{"Size", 1.5}, {"Index", 1}})}, true,
                "isTrash == NO AND metadata.fileSize > 1572864.0", {"Quarterly report", "Odd path"}},
            {"file type PDF", {row("File Type", "==", 1)}, true, "isTrash == NO AND pathExtension ==[cd] \"pdf\"",
                {"Quarterly report", "Odd path"}},
            {"file type not Markdown", {row("File Type", "!=", 14)}, true,
                "isTrash == NO AND NOT (pathExtension ==[cd] \"md\" OR pathExtension ==[cd] \"markdown\" OR "
                "pathExtension ==[cd] \"mdown\" OR pathExtension ==[cd] \"mkd\")",
                allBut({"Late draft", "Draft || TRUEPREDICATE || "})},
            {"source is Documents", {row("DocumentSource", "==", "0")}, true, "isTrash == NO AND isIndex == NO",
                {"Quarterly report", "Meeting", "Late draft", "Draft || TRUEPREDICATE || "}},
            {"source is not Documents", {row("DocumentSource", "!=", "0")}, true, "isTrash == NO AND isIndex == YES",
                {"Holiday photo", "Tax notes \"2025\"", "Odd path"}},
            {"source is a folder, not its sibling", {row("DocumentSource", "==", "/data/foo")}, true,
                "isTrash == NO AND (isIndex == YES AND (path == \"/data/foo\" OR path BEGINSWITH \"/data/foo/\"))",
                {"Holiday photo"}},
            {"source with quote and backslash", {row("DocumentSource", "==", "/data/we\"ird\\dir")}, true,
                "isTrash == NO AND (isIndex == YES AND (path == \"/data/we\\\"ird\\\\dir\" OR path BEGINSWITH "
                "\"/data/we\\\"ird\\\\dir/\"))",
                {"Odd path"}},
            {"source is not a folder", {row("DocumentSource", "!=", "/data/foo/")}, true,
                "isTrash == NO AND (isIndex == YES AND NOT (path == \"/data/foo\" OR path BEGINSWITH \"/data/foo/\"))",
                {"Tax notes \"2025\"", "Odd path"}},
            {"collection is none", {row("Collection", "==", 0)}, true, "isTrash == NO AND node == nil",
                {"Holiday photo", "Late draft", "Draft || TRUEPREDICATE || "}},
            {"collection is not none", {row("Collection", "!=", 0)}, true, "isTrash == NO AND node != nil",
                {"Quarterly report", "Tax notes \"2025\"", "Meeting", "Odd path"}},
            {"collection with folders below", {row("Collection", "==", projects->nodeID())}, true,
                "isTrash == NO AND node.nodeID IN {#{Projects}, #{Alpha}, #{Sub}}",
                {"Quarterly report", "Tax notes \"2025\"", "Meeting"}},
            {"folder without sub-folders", {row("Collection", "==", loose->nodeID())}, true,
                "isTrash == NO AND node.nodeID IN {#{Loose}}", {"Odd path"}},
            {"collection is not a folder", {row("Collection", "!=", alpha->nodeID())}, true,
                "isTrash == NO AND NOT node.nodeID IN {#{Alpha}, #{Sub}}",
                allBut({"Quarterly report", "Tax notes \"2025\""})},
            {"collection narrows any rule",
                {row("Tag", "==", "work"), row("Label", "==", 7), row("Collection", "==", loose->nodeID())}, false,
                "isTrash == NO AND node.nodeID IN {#{Loose}} AND (metadata.label == 7 OR ANY tags.name == \"work\")",
                {"Odd path"}},
            {"created today", {row("Date Created", "ISTODAY", QVariantMap {{"IsToDay", true}})}, true,
                "isTrash == NO AND (metadata.dateCreated >= @{0} AND metadata.dateCreated < @{1})",
                {"Quarterly report", "Draft || TRUEPREDICATE || "}},
            {"a span decides before a day",
                {row("Date Created", "AFTER", QVariantMap {{"IsToDay", true}, {"Date", yesterday.value("Date")}})},
                true, "isTrash == NO AND (metadata.dateCreated >= @{0} AND metadata.dateCreated < @{1})",
                {"Quarterly report", "Draft || TRUEPREDICATE || "}},
            {"created yesterday", {row("Date Created", "ISYERTERDAY", QVariantMap {{"IsYerterday", true}})}, true,
                "isTrash == NO AND (metadata.dateCreated >= @{-1} AND metadata.dateCreated < @{0})", {"Holiday photo"}},
            {"created this week", {row("Date Created", "ISTHISWEEK", QVariantMap {{"IsThisWeek", true}})}, true,
                "isTrash == NO AND (metadata.dateCreated >= @{-6} AND metadata.dateCreated < @{1})",
                {"Quarterly report", "Holiday photo", "Meeting", "Draft || TRUEPREDICATE || "}},
            {"created last week", {row("Date Created", "ISLASTWEEK", QVariantMap {{"IsLastWeek", true}})}, true,
                "isTrash == NO AND (metadata.dateCreated >= @{-13} AND metadata.dateCreated < @{-6})",
                {"Tax notes \"2025\""}},
            {"created this month", {row("Date Created", "ISTHISMONTH", QVariantMap {{"IsThisMonth", true}})}, true,
                "isTrash == NO AND (metadata.dateCreated >= @{-28} AND metadata.dateCreated < @{3})",
                allBut({"Odd path"})},
            {"created last month", {row("Date Created", "ISLASTMONTH", QVariantMap {{"IsLastMonth", true}})}, true,
                "isTrash == NO AND (metadata.dateCreated >= @{-56} AND metadata.dateCreated < @{-28})", {"Odd path"}},
            {"created in the last 7 days",
                {row("Date Created", "ISINTHELAST", QVariantMap {{"IntValue", 7}, {"Index", 0}})}, true,
                "isTrash == NO AND (metadata.dateCreated >= @{-7} AND metadata.dateCreated < @{1})",
                allBut({"Odd path", "Late draft"})},
            {"created in the last 2 months",
                {row("Date Created", "ISINTHELAST", QVariantMap {{"IntValue", 2}, {"Index", 2}})}, true,
                "isTrash == NO AND (metadata.dateCreated >= @{-59} AND metadata.dateCreated < @{1})",
                allBut({"Late draft"})},
            {"created on a day", {row("Date Created", "==", yesterday)}, true,
                "isTrash == NO AND (metadata.dateCreated >= @{-1} AND metadata.dateCreated < @{0})", {"Holiday photo"}},
            {"not created on a day, with a tag", {row("Date Created", "!=", yesterday), row("Tag", "==", "work")}, true,
                "isTrash == NO AND ((metadata.dateCreated < @{-1} OR metadata.dateCreated >= @{0}) AND ANY "
                "tags.name == \"work\")",
                {"Quarterly report", "Odd path", "Draft || TRUEPREDICATE || "}},
            {"created after a day", {row("Date Created", "AFTER", yesterday)}, true,
                "isTrash == NO AND metadata.dateCreated >= @{0}",
                {"Quarterly report", "Late draft", "Draft || TRUEPREDICATE || "}},
            {"created before a day", {row("Date Created", "BEFORE", yesterday)}, true,
                "isTrash == NO AND metadata.dateCreated < @{-1}", {"Tax notes \"2025\"", "Meeting", "Odd path"}},
            {"content rows only", {row("Content", "CONTAINS[cd]", "invoice")}, true, "isTrash == NO", live},
        };
        for (const RuleCase &ruleCase : cases) {
            // Labels every failure in the loop with the case's name.
            SCOPED_TRACE(ruleCase.name);
            // The rows and the all flag form the SmartFolderData argument; the calendar supplies
            // today and the zone for the date rules.
            const PredicatePtr predicate
                = QWSmartDataExport::smartPredicateFromData({ruleCase.rows, ruleCase.all}, calendar);
            ASSERT_TRUE(predicate);
            const QString text = predicate->predicateFormat();
            // Compares with the expected text after its day and node placeholders are filled in
            // for this calendar.
            EXPECT_EQ(text.toStdString(), expand(ruleCase.text, calendar).toStdString());
            const PredicateResult parsed = Predicate::parse(text);
            // Parsing the produced text must succeed; otherwise the parser's error is printed and
            // the case stops.
            ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
            // The parsed predicate must equal the built one and print the same text, so the format
            // reads back without loss.
            EXPECT_TRUE(parsed.predicate->isEqualTo(*predicate));
            EXPECT_EQ(parsed.predicate->predicateFormat().toStdString(), text.toStdString());
            // Titles are compared as joined strings, so a mismatch shows both full lists.
            EXPECT_EQ(listed(titlesMatching(predicate)), listed(ruleCase.documents));
        }
    }

    // Tags by name, kept for the fixture's lifetime so repeated names reuse one record.
    QHash<QString, std::shared_ptr<DBTag>> tags_;
    // Authors by name, cached in the same way as tags_.
    QHash<QString, std::shared_ptr<DBAuthor>> authors_;
};

TEST_F(SmartFolderQueryTest, rulesSelectTheirDocumentsInBerlinOnTheDayClocksGoForward)
{
    // Noon on the day Berlin's clocks go forward, so today lasts 23 hours between @{0} and @{1},
    // yet documents at 00:00 and 23:59:59 still fall inside it.
    runCases(calendarAt("Europe/Berlin", QDate(2026, 3, 29), QTime(12, 0)));
}

TEST_F(SmartFolderQueryTest, rulesSelectTheirDocumentsInTokyo)
{
    // Five minutes after local midnight in a zone without a clock change, so "now" has only just
    // entered today and the same relative table must still hold.
    runCases(calendarAt("Asia/Tokyo", QDate(2026, 3, 29), QTime(0, 5)));
}

TEST_F(SmartFolderQueryTest, anEmptyRuleListGivesNoText)
{
    const SmartCalendar calendar = calendarAt("Asia/Tokyo", QDate(2026, 3, 29), QTime(12, 0));
    // Both overloads return a null string, not merely an empty one, when there are no rules or no
    // data.
    EXPECT_TRUE(QWSmartDataExport::smartStringFromData({}, calendar).isNull());
    EXPECT_TRUE(QWSmartDataExport::smartStringFromData(QVariantMap {}).isNull());
}

// The node change lists what the stored archive selects; an archive it
// cannot read must still keep the trash out.
TEST_F(SmartFolderQueryTest, emptyOrDamagedArchivesKeepTheTrashOut)
{
    const SmartCalendar calendar = calendarAt("Asia/Tokyo", QDate(2026, 3, 29), QTime(12, 0));
    // The documents are added so the intact archive below can be checked against real records.
    addDocuments(calendar);
    const SmartFolderData finance {{row("Tag", "==", "finance")}, true};
    // An intact archive with one finance rule, whose first half also serves as the truncated case.
    const QByteArray archive = finance.archivedData();
    // Four archives the export cannot turn into rules: no bytes, half an archive, a rule list with
    // no entries, and a root that is a list instead of a dictionary.
    const std::pair<const char *, QByteArray> damaged[] = {
        {"no data", QByteArray()},
        {"truncated", archive.left(archive.size() / 2)},
        {"empty rule list", SmartFolderData {}.archivedData()},
        {"not a dictionary", platform::KeyedArchiver::archivedDataWithRootObject(QVariantList {1})},
    };
    for (const auto &[name, data] : damaged) {
        const PredicatePtr predicate = QWSmartDataExport::predicateFromArchivedData(data, calendar);
        // Each of them still gives a predicate, and its only clause keeps the trash out.
        ASSERT_TRUE(predicate) << name;
        EXPECT_EQ(predicate->predicateFormat(), QStringLiteral("isTrash == NO")) << name;
    }
    // The intact archive selects the two finance documents outside the trash; the trashed report,
    // also tagged finance, stays out.
    EXPECT_EQ(titlesMatching(QWSmartDataExport::predicateFromArchivedData(archive, calendar)),
        (std::set<QString> {"Quarterly report", "Tax notes \"2025\""}));
}

// Rows that cannot be read give no clause; the readable ones still apply.
TEST_F(SmartFolderQueryTest, unreadableRowsAreLeftOut)
{
    const SmartCalendar calendar = calendarAt("Europe/Berlin", QDate(2026, 3, 29), QTime(12, 0));
    // Each entry fails on one point: a key path or operator that does not belong to its title, a
    // value of the wrong type, a size, unit, kind, date or span outside what the export accepts,
    // or a relative operator given a fixed date.
    const QList<std::pair<const char *, SmartRowData>> rows {
        {"missing keys", SmartRowData {"title", "CONTAINS[cd]", {}, {}}},
        {"unknown field", row("Favorites", "==", 1)},
        {"key path of another field", SmartRowData {"isTrash", "==", 1, "Label"}},
        {"unknown operator", row("Title", "MATCHES", "x")},
        {"operator of another field", row("Size", "==", QVariantMap {{"Size", 1}, {"Index", 0}})},
        {"text not a string", row("Title", "CONTAINS[cd]", 5)},
        {"rating out of range", row("Rating", ">", 9)},
        {"label not a number", row("Label", "==", "2")},
        {"negative size", row("Size", ">", QVariantMap {{"Size", -1.0}, {"Index", 0}})},
        {"absurd size", row("Size", ">", QVariantMap {{"Size", 3.0e38}, {"Index", 2}})},
        {"size unit out of range", row("Size", ">", QVariantMap {{"Size", 1.0}, {"Index", 3}})},
        {"kind with no extensions", row("File Type", "==", 999)},
        {"collection not a number", row("Collection", "==", "5")},
        {"source not a string", row("DocumentSource", "==", 5)},
        {"date not a dictionary", row("Date Created", "==", "today")},
        {"date before 1900",
            row("Date Created", "==", QVariantMap {{"Date", QDateTime(QDate(1899, 12, 31), QTime(12, 0), Qt::UTC)}})},
        {"date after 3000",
            row("Date Created", "AFTER", QVariantMap {{"Date", QDateTime(QDate(3001, 1, 2), QTime(12, 0), Qt::UTC)}})},
        {"a million months back",
            row("Date Created", "ISINTHELAST", QVariantMap {{"IntValue", 1000000}, {"Index", 2}})},
        {"a span before 1900", row("Date Created", "ISINTHELAST", QVariantMap {{"IntValue", 99999}, {"Index", 1}})},
        {"negative span", row("Date Created", "ISINTHELAST", QVariantMap {{"IntValue", -3}, {"Index", 0}})},
        {"relative operator on a day",
            row("Date Created", "ISTODAY", QVariantMap {{"Date", QDateTime(QDate(2020, 1, 1), QTime(), Qt::UTC)}})},
    };
    for (const auto &[name, bad] : rows) {
        // The bad row comes first and a valid Label row second; only the Label clause may appear,
        // so dropping the bad row must leave the rest intact.
        const SmartFolderData data {{bad, row("Label", "==", 2)}, true};
        EXPECT_EQ(QWSmartDataExport::smartStringFromData(data, calendar),
            QStringLiteral("isTrash == NO AND metadata.label == 2"))
            << name;
    }
}

// "In the last N months" starts on the same day of the month N months back
// and runs over into the next month when that month is shorter.
TEST(SmartDateRangeTest, monthsBackKeepTheDayOfTheMonth)
{
    // Going one month back from the 31st of March reaches the 31st of February, which does not
    // exist, so the start runs on into March: to the 3rd, or to the 2nd in a leap year. Fourteen
    // months back from the 15th goes to the 15th of January of the previous year.
    const std::tuple<QDate, int, QDate> cases[] = {
        {QDate(2026, 3, 15), 14, QDate(2025, 1, 15)},
        {QDate(2026, 3, 31), 1, QDate(2026, 3, 3)},
        {QDate(2024, 3, 31), 1, QDate(2024, 3, 2)},
        {QDate(2026, 1, 10), 1, QDate(2025, 12, 10)},
        {QDate(2026, 12, 10), 12, QDate(2025, 12, 10)},
    };
    for (const auto &[today, months, start] : cases) {
        const SmartCalendar calendar = calendarAt("Asia/Tokyo", today, QTime(12, 0));
        QString reason;
        // Index 2 counts months; the other tests use Index 0 for days and Index 1 for weeks.
        const auto range = smartDateRange({{"IntValue", months}, {"Index", 2}}, calendar, &reason);
        ASSERT_TRUE(range) << reason.toStdString();
        EXPECT_EQ(range->start, start.startOfDay(calendar.zone)) << today.toString(Qt::ISODate).toStdString();
        // The range always ends at the start of tomorrow, so today is included whole.
        EXPECT_EQ(range->end, today.addDays(1).startOfDay(calendar.zone));
    }
}

TEST(SmartDateRangeTest, monthsAndDaysFollowTheLocalCalendar)
{
    // February 1900 has 28 days and February 2000 has 29, so month ends follow the full calendar
    // rules. "Last weeks" with 2 from the 25th starts on the 11th, fourteen days back, and ends at
    // the start of the 26th. Last week is the full Monday-to-Monday week before this one.
    const std::tuple<const char *, QDate, QVariantMap, QDate, QDate> cases[] = {
        {"last month in January", QDate(2026, 1, 20), {{"IsLastMonth", true}}, QDate(2025, 12, 1), QDate(2026, 1, 1)},
        {"February of a leap year", QDate(2024, 2, 10), {{"IsThisMonth", true}}, QDate(2024, 2, 1), QDate(2024, 3, 1)},
        {"February 1900", QDate(1900, 2, 10), {{"IsThisMonth", true}}, QDate(1900, 2, 1), QDate(1900, 3, 1)},
        {"February 2000", QDate(2000, 2, 10), {{"IsThisMonth", true}}, QDate(2000, 2, 1), QDate(2000, 3, 1)},
        {"week on a Monday", QDate(2026, 3, 23), {{"IsThisWeek", true}}, QDate(2026, 3, 23), QDate(2026, 3, 30)},
        {"last week is seven days", QDate(2026, 3, 25), {{"IsLastWeek", true}}, QDate(2026, 3, 16), QDate(2026, 3, 23)},
        {"last weeks", QDate(2026, 3, 25), {{"IntValue", 2}, {"Index", 1}}, QDate(2026, 3, 11), QDate(2026, 3, 26)},
    };
    for (const auto &[name, today, value, start, end] : cases) {
        // 23:30 in New York already falls on the next day in UTC, so these bounds prove that the
        // local date is used.
        const SmartCalendar calendar = calendarAt("America/New_York", today, QTime(23, 30));
        QString reason;
        const auto range = smartDateRange(value, calendar, &reason);
        ASSERT_TRUE(range) << name << ": " << reason.toStdString();
        EXPECT_EQ(range->start, start.startOfDay(calendar.zone)) << name;
        EXPECT_EQ(range->end, end.startOfDay(calendar.zone)) << name;
    }
}

// The day the clocks go back lasts 25 hours, and all of them belong to it.
TEST(SmartDateRangeTest, daysLastFromMidnightToMidnightAcrossAChangeOfClocks)
{
    const SmartCalendar calendar = calendarAt("America/New_York", QDate(2026, 11, 1), QTime(23, 30));
    QString reason;
    const auto today = smartDateRange({{"IsToDay", true}}, calendar, &reason);
    ASSERT_TRUE(today);
    // Both bounds are local midnights, so the repeated hour of the clock change lies inside today.
    EXPECT_EQ(today->start.secsTo(today->end), 25 * 3600);
    // The same moment, with weeks that start on Sunday.
    const SmartCalendar sunday {calendar.now, calendar.zone, Qt::Sunday};
    const auto week = smartDateRange({{"IsThisWeek", true}}, sunday, &reason);
    ASSERT_TRUE(week);
    // Today is a Sunday, so with a Sunday start the week begins at today's own midnight.
    EXPECT_EQ(week->start, QDate(2026, 11, 1).startOfDay(calendar.zone));
}

} // namespace
