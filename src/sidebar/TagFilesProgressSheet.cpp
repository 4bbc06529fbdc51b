/*
 * Shows a run of file tag writes. A 50 ms timer polls the shared batch's done and total counts
 * into the bar and the count label. A one-shot timer opens the window-modal sheet after 500 ms,
 * but only if the run has not already been reported, so a quick run never shows a sheet. When
 * polling sees the batch finished, it reports once through done() with the refused paths, then
 * closes and deletes itself.
 */
#include "sidebar/TagFilesProgressSheet.h"

#include "controls/QWProgressIndicator.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/LocalizedCount.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using platform::localized;

TagFilesProgressSheet::TagFilesProgressSheet(std::shared_ptr<FileTagBatch> batch, QWidget *parent)
    : QDialog(parent)
    , batch_(std::move(batch))
    , indicator_(new QWProgressIndicator(QRect(0, 0, 260, 12), this))
    , count_(new QLabel(this))
    , cancel_(new QPushButton(localized(QStringLiteral("Cancel")), this))
{
    setAccessibleName(localized(QStringLiteral("Writing tags into files")));
    indicator_->setMinimumSize(260, 12);
    indicator_->setMinValue(0);
    // The maximum is at least 1, so an empty batch with a total of 0 still gives the indicator a
    // nonzero range.
    indicator_->setMaxValue(std::max(1, batch_->total()));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(localized(QStringLiteral("Writing the tags into the documents' files...")), this));
    layout->addWidget(indicator_);
    auto *row = new QHBoxLayout;
    row->addWidget(count_, 1);
    row->addWidget(cancel_);
    layout->addLayout(row);
    cancel_->setAutoDefault(false);
    // Cancel only asks the batch to stop: the sheet stays until poll sees the batch finished. The
    // button is disabled so the request is made once.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        batch_->cancel();
        cancel_->setEnabled(false);
    });
    setWindowModality(Qt::WindowModal);
    connect(&poll_, &QTimer::timeout, this, &TagFilesProgressSheet::poll);
    poll_.start(kPollMilliseconds);
    QTimer::singleShot(kShowAfterMilliseconds, this, &TagFilesProgressSheet::showSheet);
}

void TagFilesProgressSheet::showSheet()
{
    if (!reported_)
        open();
}

void TagFilesProgressSheet::poll()
{
    indicator_->setCurrentValue(batch_->done());
    count_->setText(
        platform::localizedCount(batch_->total(), QStringLiteral("%1 of %2 file"), QStringLiteral("%1 of %2 files"))
            .arg(batch_->done())
            .arg(batch_->total()));
    // The counts are refreshed on every tick, even after the run has ended; reported_ keeps done()
    // from being emitted twice.
    if (!batch_->finished() || reported_)
        return;
    // Set before closing, so a showSheet timer that fires later does not reopen a sheet that is
    // being deleted.
    reported_ = true;
    poll_.stop();
    emit done(batch_->refusedPaths());
    close();
    deleteLater();
}
