#include "contentindex/IndexTextSource.h"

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
