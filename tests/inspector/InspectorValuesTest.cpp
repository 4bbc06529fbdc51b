// What the inspector shows for a selection, worked out from plain values,
// and where its sections go.
#include "inspector/InspectorValues.h"
#include "inspector/InspectorGeometry.h"
#include "platform/foundation/Bundle.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Every item shares the same title, kind, dates and source path, plus a size of 2048 bytes, so one
// item reads "2.00 KB" and two read "4.00 KB"; the arguments vary only the per-document fields.
InspectorItem item(int rate = 0, int label = 0, QStringList tags = {}, QStringList authors = {}, QString comment = {})
{
    InspectorItem values;
    values.title = QStringLiteral("Report");
    values.kindName = QStringLiteral("PDF document");
    values.fileSize = 2048;
    values.dateCreated = QDateTime(QDate(2020, 3, 4), QTime(9, 15), Qt::UTC);
    values.dateModified = QDateTime(QDate(2021, 5, 6), QTime(10, 30), Qt::UTC);
    values.from = QStringLiteral("/home/user/Downloads/Report.pdf");
    values.rate = rate;
    values.label = label;
    values.tags = std::move(tags);
    values.authors = std::move(authors);
    values.comment = std::move(comment);
    return values;
}

// One input size and the exact text expected for it under en_US.
struct SizeCase {
    qint64 bytes;
    const char *text;
};

} // namespace

// The cases pin the unit boundaries: 1023 stays in bytes, 1048575 is still "1,024.00 KB", and
// 1048576 turns into "1.00 MB"; every negative size, down to the qint64 minimum, reads "--".
TEST(InspectorValues, SizesReadInTheUnitTheyReach)
{
    // Keeps the current default locale so it can be restored at the end; en_US fixes the grouping
    // comma and the decimal point the expected texts use.
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const SizeCase cases[]
        = {{0, "0 bytes"}, {1023, "1,023 bytes"}, {1024, "1.00 KB"}, {1048575, "1,024.00 KB"}, {1048576, "1.00 MB"},
            {1073741824, "1.00 GB"}, {5368709120, "5.00 GB"}, {-1, "--"}, {std::numeric_limits<qint64>::min(), "--"}};
    for (const SizeCase &c : cases)
        EXPECT_EQ(inspector::sizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    QLocale::setDefault(previous);
}

TEST(InspectorValues, OneDocumentShowsItsOwnValues)
{
    // A single Library item shows its own values; "from" keeps only the folder part of the path,
    // and "Uncategorized" appears because the item has no folderTitle.
    const InspectorValues values
        = inspector::inspectorValues({item(4, 3, {"A", "B"}, {"Ann"}, "notes")}, InspectorKind::Library);
    EXPECT_EQ(values.fileName, QStringLiteral("Report"));
    EXPECT_EQ(values.fileType, QStringLiteral("PDF document"));
    EXPECT_EQ(values.size, QStringLiteral("2.00 KB"));
    EXPECT_EQ(values.from, QStringLiteral("/home/user/Downloads"));
    EXPECT_EQ(values.folder, QStringLiteral("Uncategorized"));
    EXPECT_EQ(values.rating, 4);
    EXPECT_EQ(values.label, 3);
    EXPECT_EQ(values.tags, (QStringList {"A", "B"}));
    EXPECT_EQ(values.authors, QStringList {"Ann"});
    EXPECT_EQ(values.description, QStringLiteral("notes"));
    EXPECT_EQ(values.lastOpened, QStringLiteral("--"));
    EXPECT_TRUE(values.editsDocuments);
}

// Labels and ratings outside their range show as none.
TEST(InspectorValues, InvalidLabelsAndRatingsShowNone)
{
    // Pairs are stored value and shown value: labels 0 to 7 pass through, ratings 0 to 5 pass
    // through, and 8, 9, -1, 6 and -3 all show 0.
    const std::pair<int, int> labels[] = {{0, 0}, {1, 1}, {7, 7}, {8, 0}, {9, 0}, {-1, 0}};
    for (const auto &[stored, shown] : labels)
        EXPECT_EQ(inspector::inspectorValues({item(0, stored)}, InspectorKind::Library).label, shown) << stored;
    const std::pair<int, int> ratings[] = {{0, 0}, {5, 5}, {6, 0}, {-3, 0}};
    for (const auto &[stored, shown] : ratings)
        EXPECT_EQ(inspector::inspectorValues({item(stored)}, InspectorKind::Library).rating, shown) << stored;
}

// With hasMetadata false, size, last opened, short date and type each read "--", and dateCreated
// is left empty rather than holding a default date.
TEST(InspectorValues, ARecordWithoutValuesShowsDashes)
{
    InspectorItem bare;
    bare.title = QStringLiteral("Lost");
    bare.hasMetadata = false;
    const InspectorValues values = inspector::inspectorValues({bare}, InspectorKind::Library);
    EXPECT_EQ(values.size, QStringLiteral("--"));
    EXPECT_EQ(values.lastOpened, QStringLiteral("--"));
    EXPECT_EQ(values.shortDate, QStringLiteral("--"));
    EXPECT_FALSE(values.dateCreated.has_value());
    EXPECT_EQ(values.fileType, QStringLiteral("--"));
}

// The expected shared values for one multi-document case, and whether the descriptions disagree.
struct SeveralCase {
    const char *name;
    std::vector<InspectorItem> items;
    int rating;
    int label;
    QStringList tags;
    QStringList authors;
    QString description;
    bool descriptionsDiffer;
};

TEST(InspectorValues, SeveralDocumentsShowWhatTheyShare)
{
    // Shared tags keep the first item's order and spelling: {"A","B"} and {"B","A"} give
    // {"A","B"}, and "Photo" with "photo" gives "Photo". Tags absent from any item drop out ("C",
    // "Z"). Differing ratings, labels, authors or descriptions fall back to 0 or empty, and an
    // agreed out-of-range 9 still shows 0.
    const SeveralCase cases[] = {
        {"agreeing", {item(3, 2, {"A", "B"}, {"Ann"}, "x"), item(3, 2, {"B", "A"}, {"Ann"}, "x")}, 3, 2, {"A", "B"},
            {"Ann"}, "x", false},
        {"differing", {item(3, 2, {"A", "B"}, {"Ann"}, "x"), item(4, 5, {"A", "B", "C"}, {"Bo"}, "y")}, 0, 0,
            {"A", "B"}, {}, "", true},
        {"tags case-blind", {item(0, 0, {"Photo"}), item(0, 0, {"photo", "Z"})}, 0, 0, {"Photo"}, {}, "", false},
        {"out of range agreed", {item(9, 9), item(9, 9)}, 0, 0, {}, {}, "", false},
    };
    for (const SeveralCase &c : cases) {
        SCOPED_TRACE(c.name);
        const InspectorValues values = inspector::inspectorValues(c.items, InspectorKind::Library);
        // The name counts the items, and the size sums them: 2048 + 2048 = 4096 bytes, shown as
        // "4.00 KB".
        EXPECT_EQ(values.fileName, QStringLiteral("2 documents selected"));
        EXPECT_EQ(values.size, QStringLiteral("4.00 KB"));
        EXPECT_FALSE(values.dateModified.has_value());
        EXPECT_EQ(values.from, QStringLiteral("--"));
        EXPECT_EQ(values.rating, c.rating);
        EXPECT_EQ(values.label, c.label);
        EXPECT_EQ(values.tags, c.tags);
        EXPECT_EQ(values.authors, c.authors);
        EXPECT_EQ(values.description, c.description);
        EXPECT_EQ(values.descriptionsDiffer, c.descriptionsDiffer);
    }
}

// Several documents name their collection as one document does: the one
// they share, "Uncategorized" when they share none, "--" when they differ.
TEST(InspectorValues, SeveralDocumentsReadTheirCollectionAsOneDoes)
{
    // Passing nullptr leaves folderTitle unset, which is the uncategorized case.
    const auto in = [](const char *folder) {
        InspectorItem one = item();
        if (folder)
            one.folderTitle = QString::fromUtf8(folder);
        return one;
    };
    const struct {
        const char *name;
        std::vector<InspectorItem> items;
        QString folder;
    } cases[] = {
        {"one uncategorized", {in(nullptr)}, QStringLiteral("Uncategorized")},
        {"two uncategorized", {in(nullptr), in(nullptr)}, QStringLiteral("Uncategorized")},
        {"two of one collection", {in("Bills"), in("Bills")}, QStringLiteral("Bills")},
        {"two collections", {in("Bills"), in("Trips")}, QStringLiteral("--")},
        {"one in a collection, one not", {in("Bills"), in(nullptr)}, QStringLiteral("--")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(inspector::inspectorValues(c.items, InspectorKind::Library).folder, c.folder) << c.name;
}

TEST(InspectorValues, SafeBoxFilesKeepNoDocumentValues)
{
    // SafeBox files report "SafeBox" for source and collection and drop rating, label and
    // description even when the item holds them; both editing flags are off.
    InspectorItem file = item(4, 3, {"A"}, {}, "hidden");
    const InspectorValues one = inspector::inspectorValues({file}, InspectorKind::SafeBox);
    EXPECT_EQ(one.from, QStringLiteral("SafeBox"));
    EXPECT_EQ(one.folder, QStringLiteral("SafeBox"));
    EXPECT_EQ(one.rating, 0);
    EXPECT_EQ(one.label, 0);
    EXPECT_TRUE(one.description.isEmpty());
    EXPECT_FALSE(one.editsDocuments);
    EXPECT_FALSE(one.folderEnabled);
    // With two SafeBox files, the -5 size is skipped, so only the other item's 2048 bytes count
    // toward the total.
    file.fileSize = -5;
    const InspectorValues several = inspector::inspectorValues({item(), file}, InspectorKind::SafeBox);
    EXPECT_EQ(several.size, QStringLiteral("2.00 KB")) << "a size that cannot be read adds nothing";
    EXPECT_EQ(several.folder, QStringLiteral("SafeBox"));
}

// Every date reads in the locale's one order: no "M/d/yyyy" beside "d/M/yyyy";
// times end at the minute, which the plain system locale would not.
TEST(InspectorValues, DatesFollowTheLocalesOneFormat)
{
    const QLocale previous;
    for (const char *name : {"C", "en_US", "en_GB", "de_DE"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        // 10:30:00 local time: if seconds were shown, the text would contain "30:00", which is why
        // the check below looks for it.
        const QDateTime date(QDate(2021, 5, 6), QTime(10, 30), Qt::LocalTime);
        const QString day = inspector::dayText(date);
        const QString dateTime = inspector::dateTimeText(date);
        // The day text must equal the locale's short date, and the date-time must begin with that
        // same text, so both share one day order.
        EXPECT_EQ(day, QLocale().toString(date.date(), QLocale::ShortFormat)) << name;
        EXPECT_TRUE(dateTime.startsWith(day)) << name << ": " << dateTime.toStdString() << " / " << day.toStdString();
        EXPECT_FALSE(dateTime.contains(QStringLiteral("30:00"))) << name << ": " << dateTime.toStdString();
    }
    QLocale::setDefault(previous);
    // An invalid QDateTime reads "--".
    EXPECT_EQ(inspector::dayText(QDateTime()), QStringLiteral("--"));
}

TEST(InspectorGeometry, SectionsStackFromTheTop)
{
    // Frames use a y-up origin inside a 600-high column: the first top section sits at 600 - 30 =
    // 570, the next at 570 - 170 = 400, the last at 400 - 30 = 370; each is 280 wide.
    const std::vector<QRectF> frames = inspectorgeometry::stackedSections({30, 170, 30}, 600);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], QRectF(0, 570, 280, 30));
    EXPECT_EQ(frames[1], QRectF(0, 400, 280, 170));
    EXPECT_EQ(frames[2], QRectF(0, 370, 280, 30));
}

TEST(InspectorGeometry, AOneLineFromMakesTheDetailsPanel170High)
{
    // One line of 15-high text gives a 30-high row; the panel is then the 140-high top part
    // stacked on that 30 row, 170 in all.
    const qreal fromHeight = inspectorgeometry::fromRowHeight(inspectorgeometry::fromTextHeight(1, 15));
    EXPECT_EQ(fromHeight, 30);
    const inspectorgeometry::Details details = inspectorgeometry::details(fromHeight);
    EXPECT_EQ(details.panel, QSizeF(280, 170));
    EXPECT_EQ(details.fromValue, QRectF(113, -1, 164, 30));
    EXPECT_EQ(details.top, QRectF(0, 30, 280, 140));
    // Three lines grow it.
    EXPECT_EQ(inspectorgeometry::fromRowHeight(inspectorgeometry::fromTextHeight(3, 15)), 58);
}

TEST(InspectorGeometry, EditorSectionsGrowWithTheirText)
{
    const struct {
        qreal text;
        bool empty;
        qreal section;
    } cases[] = {{0, true, 30}, {23, false, 30}, {40, true, 30}, {24, false, 31}, {60, false, 67}};
    for (const auto &c : cases)
        EXPECT_EQ(inspectorgeometry::editorSectionHeight(c.text, c.empty), c.section) << c.text;
}
