#include "contentindex/IndexTextSource.h"

#include "platform/foundation/Log.h"
#include "platform/helper/HelperClient.h"

namespace {

// Texts read by paperloft2-helper, which the client restarts after a crash
// or an overrun; such a document answers an error and fails alone.
class HelperTextSource : public IndexTextSource {
public:
    ExtractedText text(const QString &path, const std::atomic_bool *cancel) override
    {
        platform::helper::RequestOptions options;
        options.cancel = cancel;
        const platform::helper::TextResult result = platform::helper::HelperClient::shared().text(path, options);
        // Said here, since the helper's own output goes nowhere: a document
        // left out of the content index is found by its name in the log.
        if (!result.ok() && !(cancel && *cancel))
            platform::log(QStringLiteral("IndexManager"), platform::LogError,
                QStringLiteral("No text read from %1: %2").arg(path, result.error));
        return {result.text, result.error, result.unsupported};
    }
    int concurrency() const override { return platform::helper::HelperClient::defaultPoolSize(); }
};

} // namespace

std::shared_ptr<IndexTextSource> helperTextSource()
{
    static const auto source = std::make_shared<HelperTextSource>();
    return source;
}
