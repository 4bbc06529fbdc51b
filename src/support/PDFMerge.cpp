#include "support/PDFMerge.h"

#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"

#include <QFileInfo>
#include <QTemporaryFile>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char *const kTag = "PDFMerge";
constexpr auto kCompletionDelay = std::chrono::seconds(1);

// Thrown from inside the writer to abandon a cancelled merge.
struct MergeCancelled { };

// Lets a cancel reach the writer between the objects it writes.
class CancelCheck : public QPDFWriter::ProgressReporter {
public:
    explicit CancelCheck(const std::atomic<bool> &cancelled)
        : cancelled_(cancelled)
    {
    }
    void reportProgress(int) override
    {
        if (cancelled_)
            throw MergeCancelled();
    }

private:
    const std::atomic<bool> &cancelled_;
};

QString describe(const std::exception &error)
{
    return QString::fromLocal8Bit(error.what()).trimmed();
}

// The reason of a failure on `path`: the reader's message starts with the
// file's path and where in it the fault lies, which the caller names already.
QString describe(const std::exception &error, const QString &path)
{
    QString reason = describe(error);
    if (!reason.startsWith(path))
        return reason;
    reason.remove(0, path.size());
    const qsizetype colon = reason.indexOf(QLatin1String(": "));
    return colon < 0 ? reason.trimmed() : reason.mid(colon + 2).trimmed();
}

// Opens `path` for reading only when it is a regular file: a FIFO or a
// device would block the merge for ever. The open itself does not wait (a
// FIFO without writer), and the kind is checked on what was opened, so a file
// swapped after a check cannot slip in. Null with the reason otherwise.
FILE *openRegularFile(const QString &path, QString &reason)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = QStringLiteral("it is not a regular file");
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    FILE *file = flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : ::fdopen(fd, "rb");
    if (!file) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
    }
    return file;
}

// Reads a written merge back: every page must be a page dictionary and the
// count must be the one written, without repairs on the way.
QString readBackProblem(const QString &path, size_t expectedPages)
{
    QString reason;
    FILE *file = openRegularFile(path, reason);
    if (!file)
        return reason;
    try {
        QPDF written;
        written.setSuppressWarnings(true);
        written.processFile(QFile::encodeName(path).constData(), file, true);
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(written).getAllPages();
        if (pages.size() != expectedPages)
            return QStringLiteral("it holds %1 pages instead of %2").arg(pages.size()).arg(expectedPages);
        for (const QPDFPageObjectHelper &page : pages) {
            if (!QPDFPageObjectHelper(page).getObjectHandle().isDictionary())
                return QStringLiteral("a page object is null");
        }
        if (written.anyWarnings())
            return QStringLiteral("it reads back only with repairs");
    } catch (const std::exception &error) {
        return describe(error);
    }
    return QString();
}

} // namespace

struct PDFMerge::State {
    explicit State(QStringList inputs)
        : inputDocuments(std::move(inputs))
    {
    }

    // What one pass over the inputs ended with.
    enum class Outcome { Written, NothingToWrite, Cancelled, WriteFailed };

    QString mergeDocuments();
    Outcome mergeOnce(const QStringList &inputs, QString &outputPath, QString &damagedInput);
    bool appendDocument(QPDFPageDocumentHelper &output, QPDF &input, const QString &path);
    Outcome writeDocument(QPDF &document, const QString &outputPath, QString &damagedInput);
    void addInputError(const QString &path, const QString &fault, const std::exception &error);
    // `problem` with %1 for the file: the log reads its path, the user its name.
    void addInputProblem(const QString &path, const QString &problem);
    void addError(const QString &message, const QString &logged = QString());
    QString nameOf(const QString &path) const;

    const QStringList inputDocuments;
    // What the user knows each input by; set before a merge starts.
    QStringList inputNames;
    std::atomic<bool> cancelled {false};
    std::atomic<bool> writeFailed {false};
    mutable std::mutex mutex;
    CompletedBlock completedBlock;
    QStringList errors;
};

QString PDFMerge::State::mergeDocuments()
{
    {
        std::lock_guard lock(mutex);
        errors.clear();
    }
    writeFailed = false;
    // A damaged stream may only show while writing; the file it came from is
    // then left out and the others are merged again.
    QStringList usable = inputDocuments;
    while (!usable.isEmpty()) {
        QString outputPath;
        QString damagedInput;
        const Outcome outcome = mergeOnce(usable, outputPath, damagedInput);
        if (outcome == Outcome::Written)
            return outputPath;
        if (outcome != Outcome::WriteFailed || damagedInput.isEmpty() || !usable.contains(damagedInput)) {
            writeFailed = outcome == Outcome::WriteFailed;
            return QString();
        }
        usable.removeAll(damagedInput);
    }
    return QString();
}

PDFMerge::State::Outcome PDFMerge::State::mergeOnce(
    const QStringList &inputs, QString &outputPath, QString &damagedInput)
{
    QPDF merged;
    merged.emptyPDF();
    QPDFPageDocumentHelper mergedPages(merged);
    // The inputs stay open until the result is written: their page contents
    // are copied only then.
    std::vector<std::unique_ptr<QPDF>> opened;
    // The result is named after the first document in it, never after an
    // input left out.
    QString firstMerged;
    for (const QString &path : inputs) {
        if (cancelled)
            return Outcome::Cancelled;
        auto input = std::make_unique<QPDF>();
        input->setSuppressWarnings(true);
        QString reason;
        FILE *file = openRegularFile(path, reason);
        if (!file) {
            addInputProblem(path, QStringLiteral("Could not read \"%1\": ") + reason);
            continue;
        }
        try {
            input->processFile(QFile::encodeName(path).constData(), file, true);
        } catch (const QPDFExc &error) {
            addInputError(path,
                error.getErrorCode() == qpdf_e_password ? QStringLiteral("is locked with a password")
                                                        : QStringLiteral("is damaged or is not a PDF"),
                error);
            continue;
        } catch (const std::exception &error) {
            addInputError(path, QStringLiteral("is damaged or is not a PDF"), error);
            continue;
        }
        if (input->isEncrypted()) {
            addInputProblem(path, QStringLiteral("\"%1\" is locked with a password."));
            continue;
        }
        if (!appendDocument(mergedPages, *input, path))
            continue;
        opened.push_back(std::move(input));
        if (firstMerged.isEmpty())
            firstMerged = path;
    }
    if (cancelled)
        return Outcome::Cancelled;
    if (merged.getAllPages().empty())
        return Outcome::NothingToWrite;

    const QString folder = platform::paths::temporaryFolder();
    if (folder.isEmpty()) {
        addError(QStringLiteral("There is no temporary folder to write the merged file to"));
        return Outcome::WriteFailed;
    }
    outputPath = QStringLiteral("%1/%2(merge).pdf").arg(folder, QFileInfo(firstMerged).completeBaseName());
    return writeDocument(merged, outputPath, damagedInput);
}

bool PDFMerge::State::appendDocument(QPDFPageDocumentHelper &output, QPDF &input, const QString &path)
{
    std::vector<QPDFPageObjectHelper> added;
    try {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(input).getAllPages();
        for (QPDFPageObjectHelper &page : pages) {
            if (cancelled)
                break;
            // A page tree entry that names a missing object reads as null and
            // would be written as a page nothing can show.
            if (!page.getObjectHandle().isDictionary()) {
                addInputProblem(path, QStringLiteral("\"%1\" has a damaged page."));
                break;
            }
            output.addPage(page, false);
            // The document's own list is kept as pages are added; the
            // helper's would be copied whole for every page.
            added.emplace_back(output.getQPDF().getAllPages().back());
        }
        if (!added.empty() && added.size() == pages.size())
            return true;
    } catch (const std::exception &error) {
        addInputError(path, QStringLiteral("has damaged pages"), error);
    }
    // A document comes whole or not at all.
    for (QPDFPageObjectHelper &page : added)
        output.removePage(page);
    return false;
}

PDFMerge::State::Outcome PDFMerge::State::writeDocument(
    QPDF &document, const QString &outputPath, QString &damagedInput)
{
    // Written beside its final place and renamed, so no reader sees half a
    // file and an input of the same name is replaced only after it was read.
    QTemporaryFile temporary(QFileInfo(outputPath).absolutePath() + QStringLiteral("/.merge-XXXXXX.pdf"));
    if (!temporary.open()) {
        addError(QStringLiteral("Could not create a temporary file for \"%1\"").arg(outputPath));
        return Outcome::WriteFailed;
    }
    temporary.close();
    try {
        QPDFWriter writer(document, QFile::encodeName(temporary.fileName()).constData());
        writer.registerProgressReporter(std::make_shared<CancelCheck>(cancelled));
        writer.write();
    } catch (const MergeCancelled &) {
        return Outcome::Cancelled;
    } catch (const QPDFExc &error) {
        damagedInput = QFile::decodeName(QByteArray::fromStdString(error.getFilename()));
        addInputError(damagedInput, QStringLiteral("is damaged"), error);
        return Outcome::WriteFailed;
    } catch (const std::exception &error) {
        addError(QStringLiteral("Could not write \"%1\": %2").arg(outputPath, describe(error, outputPath)));
        return Outcome::WriteFailed;
    }
    if (cancelled)
        return Outcome::Cancelled;
    const QString problem
        = readBackProblem(temporary.fileName(), QPDFPageDocumentHelper(document).getAllPages().size());
    if (!problem.isEmpty()) {
        addError(QStringLiteral("Could not write \"%1\": the written file is damaged (%2)").arg(outputPath, problem));
        return Outcome::WriteFailed;
    }
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(outputPath).constData())
        != 0) {
        addError(QStringLiteral("Could not write \"%1\"").arg(outputPath));
        return Outcome::WriteFailed;
    }
    temporary.setAutoRemove(false);
    return Outcome::Written;
}

// The reader's own words go to the log only: the user reads which file is
// at fault, in plain words.
void PDFMerge::State::addInputError(const QString &path, const QString &fault, const std::exception &error)
{
    LogMessage(kTag, 0, "%@", QStringLiteral("%1: %2").arg(path, describe(error, path)));
    addInputProblem(path, QStringLiteral("\"%1\" ") + fault + QLatin1Char('.'));
}

void PDFMerge::State::addInputProblem(const QString &path, const QString &problem)
{
    addError(problem.arg(nameOf(path)), problem.arg(path));
}

// A document's storage path means nothing to its owner; its title does.
QString PDFMerge::State::nameOf(const QString &path) const
{
    const qsizetype index = inputDocuments.indexOf(path);
    const QString name = index >= 0 ? inputNames.value(index) : QString();
    return name.isEmpty() ? path : name;
}

void PDFMerge::State::addError(const QString &message, const QString &logged)
{
    LogMessage(kTag, 0, "%@", logged.isEmpty() ? message : logged);
    std::lock_guard lock(mutex);
    // A second pass over the inputs meets the same unusable files again.
    if (!errors.contains(message))
        errors.append(message);
}

PDFMerge::PDFMerge(QStringList inputDocuments)
    : state_(std::make_shared<State>(std::move(inputDocuments)))
{
}

PDFMerge::~PDFMerge() = default;

QStringList PDFMerge::inputDocuments() const
{
    return state_->inputDocuments;
}

void PDFMerge::setInputNames(QStringList names)
{
    state_->inputNames = std::move(names);
}

void PDFMerge::setCompletedBlock(CompletedBlock block)
{
    std::lock_guard lock(state_->mutex);
    state_->completedBlock = std::move(block);
}

void PDFMerge::setIsCancel(bool cancel)
{
    if (cancel)
        state_->cancelled = true;
}

bool PDFMerge::isCancel() const
{
    return state_->cancelled;
}

QString PDFMerge::mergeDocuments()
{
    return state_->mergeDocuments();
}

QString PDFMerge::mergeWaitUntilDone(bool wait)
{
    if (wait)
        return mergeDocuments();
    std::shared_ptr<State> state = state_;
    platform::dispatch::async(platform::dispatch::globalQueue(), [state] {
        const QString merged = state->mergeDocuments();
        std::this_thread::sleep_for(kCompletionDelay);
        platform::dispatch::async(platform::dispatch::mainQueue(), [state, merged] {
            CompletedBlock block;
            {
                std::lock_guard lock(state->mutex);
                block = state->completedBlock;
            }
            if (block)
                block(state->cancelled ? QString() : merged);
        });
    });
    return QString();
}

bool PDFMerge::writeFailed() const
{
    return state_->writeFailed;
}

QStringList PDFMerge::errors() const
{
    std::lock_guard lock(state_->mutex);
    return state_->errors;
}
