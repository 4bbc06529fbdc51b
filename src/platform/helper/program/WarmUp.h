#pragma once

#include <functional>

namespace helperprocess {

// Sets up, while the helper waits for its first request, what the first
// preview of each common kind of file would otherwise set up inside that
// request: the MIME database, the fonts of text previews, the JPEG codec and
// the fonts of PDF pages. A step starts only while `requestWaiting` says no,
// so that a request waits at most for the one step under way.
void warmUpWhileIdle(const std::function<bool()> &requestWaiting);

} // namespace helperprocess
