#pragma once

#include <functional>

namespace helperprocess {

// Sets up what the first preview of the common kinds of file would
// otherwise set up inside that request: the MIME database, the fonts of text
// previews, the JPEG codec and the thumbnail's encoder. Runs before the
// helper says it is ready, so that no request waits for it.
void warmUpBeforeReady();

// Sets up, while the helper waits for a request, what the first preview of
// a rarer kind would otherwise set up: the fonts of PDF pages. It starts
// only when `requestComing` says no, so that a request waits at most for
// that one step.
void warmUpWhileIdle(const std::function<bool()> &requestComing);

} // namespace helperprocess
