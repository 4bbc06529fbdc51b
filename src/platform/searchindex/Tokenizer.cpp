/*
 * Cuts UTF-8 text into the index's tokens and gives the same cutting to SQLite's FTS5 engine. scan
 * walks the bytes one code point at a time through decodeAt and classify and skips characters of
 * no class. A run of letters, digits and marks becomes one folded word, and a run of Han or kana
 * becomes overlapping pairs through emitIdeographs. tokenize and EngineTokenizer::run both feed
 * scan a callback that can stop it, so plain callers and FTS5 get the same tokens with the same
 * byte offsets. Each connection needs registerWith before it can use the tokenizer by name.
 */
#include "platform/searchindex/Tokenizer.h"

#include "platform/objectstore/TextFolding.h"

#include <QChar>
#include <QString>

#include <sqlite3.h>

#include <climits>
#include <vector>

namespace platform::searchindex::tokenizer {

namespace {

// Other characters separate tokens and are dropped; Word and Ideograph runs are cut in different
// ways.
enum class CharClass { Other, Word, Ideograph };

// start and end are byte offsets into the scanned text, end one past the sequence, so end - start
// is its length in bytes.
struct CodePoint {
    char32_t value = 0;
    int start = 0;
    int end = 0;
};

// Decodes one UTF-8 sequence at `pos`; a malformed byte decodes as U+FFFD
// of length one, so no input can stall or overrun the scan.
CodePoint decodeAt(QByteArrayView text, int pos)
{
    const auto byte = [&](int i) { return uchar(text[i]); };
    const uchar lead = byte(pos);
    CodePoint cp {0xFFFD, pos, pos + 1};
    int length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        cp.value = lead;
        return cp;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return cp;
    }
    // A sequence cut short by the end of the text, or a lead byte followed by a byte that does not
    // continue it, gives U+FFFD for the lead byte alone; the next byte is then decoded afresh.
    if (pos + length > text.size())
        return cp;
    for (int i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return cp;
        value = (value << 6) | (byte(pos + i) & 0x3F);
    }
    // Indexed by sequence length. Overlong forms are refused: C0 80 would decode to 0, which is
    // below 0x80, so C0 gives U+FFFD and 80 gives another. Surrogates and values past U+10FFFF are
    // refused too.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return cp;
    cp.value = value;
    cp.end = pos + length;
    return cp;
}

CharClass classify(char32_t c)
{
    // ASCII takes a fast path where only letters and digits make words, so punctuation and
    // underscore split them.
    if (c < 0x80) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return word ? CharClass::Word : CharClass::Other;
    }
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
        return CharClass::Ideograph;
    default:
        break;
    }
    if (c == 0x30FC) // the prolonged sound mark belongs to the kana around it
        return CharClass::Ideograph;
    if (QChar::isLetterOrNumber(c))
        return CharClass::Word;
    // Combining marks stay inside the word with the letters around them, so foldWord can strip
    // them as diacritics instead of the marks splitting the word.
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return CharClass::Word;
    default:
        return CharClass::Other;
    }
}

QByteArray foldWord(QByteArrayView text, int start, int end)
{
    const QByteArrayView raw = text.sliced(start, end - start);
    bool ascii = true;
    for (char c : raw)
        ascii = ascii && uchar(c) < 0x80;
    // Pure ASCII only needs lowering. Anything else is folded by textfolding with both the case
    // and the diacritic flag.
    if (ascii)
        return raw.toByteArray().toLower();
    namespace tf = platform::objectstore::textfolding;
    return tf::fold(QString::fromUtf8(raw), tf::CaseInsensitive | tf::DiacriticInsensitive).toUtf8();
}

// Scans one run of characters of one class starting at `pos`; returns the
// code points of the run (at most `limit` kept) and where the run ends.
int scanRun(QByteArrayView text, int pos, CharClass wanted, int limit, std::vector<CodePoint> &run)
{
    run.clear();
    while (pos < text.size()) {
        const CodePoint cp = decodeAt(text, pos);
        if (classify(cp.value) != wanted)
            break;
        // Code points past `limit` are still consumed, so the returned end covers the whole run
        // while only its first `limit` points are kept.
        if (int(run.size()) < limit)
            run.push_back(cp);
        pos = cp.end;
    }
    return pos;
}

using Emit = std::function<bool(QByteArrayView, int, int, bool)>;

// Example: "東京都", three 3-byte characters at offsets 0, 3 and 6, gives "東京" over 0–6 and "京都" over
// 3–9, then in a document "都" over 6–9, marked colocated so it stands at the place of "京都". A lone
// character is emitted as it is.
bool emitIdeographs(QByteArrayView text, const std::vector<CodePoint> &run, Purpose purpose, const Emit &emitToken)
{
    if (run.size() == 1)
        return emitToken(text.sliced(run[0].start, run[0].end - run[0].start), run[0].start, run[0].end, false);
    for (size_t i = 0; i + 1 < run.size(); ++i) {
        if (!emitToken(text.sliced(run[i].start, run[i + 1].end - run[i].start), run[i].start, run[i + 1].end, false))
            return false;
    }
    // A query gets pairs only, so a longer query matches as a phrase of pairs.
    if (purpose == Purpose::Query)
        return true;
    const CodePoint &last = run.back();
    return emitToken(text.sliced(last.start, last.end - last.start), last.start, last.end, true);
}

// The scan shared by the plain sink and the full-text engine's callback,
// which also needs to know which tokens stand at the place of the one before.
void scan(QByteArrayView text, Purpose purpose, const Emit &emitToken)
{
    std::vector<CodePoint> run;
    int pos = 0;
    while (pos < text.size()) {
        const CodePoint cp = decodeAt(text, pos);
        const CharClass kind = classify(cp.value);
        if (kind == CharClass::Other) {
            pos = cp.end;
            continue;
        }
        if (kind == CharClass::Word) {
            // The offsets pos..end span the whole word even when the folded token was cut to
            // kMaxWordLength code points.
            const int end = scanRun(text, pos, kind, kMaxWordLength, run);
            const QByteArray folded = foldWord(text, run.front().start, run.back().end);
            // An empty fold emits nothing. A false answer from the callback ends the whole scan.
            if (!folded.isEmpty() && !emitToken(folded, pos, end, false))
                return;
            pos = end;
            continue;
        }
        // Pairs need every character of the run, however long it is.
        const int end = scanRun(text, pos, kind, INT_MAX, run);
        if (!emitIdeographs(text, run, purpose, emitToken))
            return;
        pos = end;
    }
}

struct EngineTokenizer {
    static int create(void *, const char **, int, Fts5Tokenizer **out)
    {
        // FTS5 needs a non-null tokenizer handle, but this tokenizer keeps no state per instance,
        // so every instance shares the address of one static and destroy frees nothing.
        static int marker = 0;
        *out = reinterpret_cast<Fts5Tokenizer *>(&marker);
        return SQLITE_OK;
    }
    static void destroy(Fts5Tokenizer *) { }
    static int run(Fts5Tokenizer *, void *context, int flags, const char *text, int length,
        int (*token)(void *, int, const char *, int, int, int))
    {
        // FTS5 marks a query's text with FTS5_TOKENIZE_QUERY; only documents get the extra lone
        // ideographs.
        const Purpose purpose = (flags & FTS5_TOKENIZE_QUERY) ? Purpose::Query : Purpose::Document;
        int rc = SQLITE_OK;
        // The first code other than SQLITE_OK from FTS5's token callback stops the scan and
        // becomes run's result.
        scan(QByteArrayView(text, length), purpose, [&](QByteArrayView word, int start, int end, bool colocated) {
            rc = token(context, colocated ? FTS5_TOKEN_COLOCATED : 0, word.data(), int(word.size()), start, end);
            return rc == SQLITE_OK;
        });
        return rc;
    }
};

} // namespace

void tokenize(QByteArrayView text, Purpose purpose, const TokenSink &sink)
{
    scan(text, purpose, [&](QByteArrayView word, int start, int end, bool) { return sink(word, start, end); });
}

bool hasNoWords(const QString &text)
{
    bool none = true;
    // The assignment yields false, so the sink stops the scan at the first token found.
    tokenize(text.toUtf8(), Purpose::Query, [&](QByteArrayView, int, int) { return none = false; });
    return none;
}

bool isSingleIdeograph(const QString &text)
{
    // toUcs4 counts a character outside the BMP as one point, where its UTF-16 length would be
    // two.
    const QList<uint> points = text.toUcs4();
    return points.size() == 1 && classify(points.front()) == CharClass::Ideograph;
}

bool registerWith(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    // FTS5 hands out its API through this query: binding the address of `api` as a pointer of type
    // "fts5_api_ptr" lets fts5() write it. Without FTS5, prepare fails or api stays null, and
    // false is returned.
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (!api)
        return false;
    // Static, so the method table outlives this call and is shared by every connection registered.
    static fts5_tokenizer methods {&EngineTokenizer::create, &EngineTokenizer::destroy, &EngineTokenizer::run};
    return api->xCreateTokenizer(api, "paperloft", nullptr, &methods, nullptr) == SQLITE_OK;
}

} // namespace platform::searchindex::tokenizer
