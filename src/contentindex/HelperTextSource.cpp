#include "contentindex/IndexTextSource.h"

namespace {

// Until the helper process extracts text, every document fails and is
// tried again after a rebuild.
class HelperTextSource : public IndexTextSource {
public:
    ExtractedText text(const QString &, const std::atomic_bool *) override
    {
        return {QString(), QStringLiteral("text extraction is not available"), false};
    }
};

} // namespace

std::shared_ptr<IndexTextSource> helperTextSource()
{
    static const auto source = std::make_shared<HelperTextSource>();
    return source;
}
