/*
 * Turns predicate format text into predicate trees. A Lexer splits the text into Tokens. A Parser
 * then descends over them, OR above AND above NOT above a primary or a comparison, and consumes
 * the arguments in order as placeholders appear. parsePredicate puts two bounded caches in front.
 * Token lists are cached per format text, since they do not depend on the arguments, and whole
 * predicates are cached per format plus argument key when every argument is a plain value. Each
 * error carries a message and a position, and a failed parse returns no predicate.
 */
#include "platform/objectstore/PredicateParser.h"

#include "platform/foundation/ErrorText.h"
#include "platform/objectstore/PredicateTree.h"
#include "platform/objectstore/PredicateValue.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::objectstore {

namespace {

using predicatevalue::Kind;

// EscapedWord comes from a word written after '#'. It is always read as a key, even when it spells
// a reserved word. Argument is a '%' conversion.
enum class TokenType { End, Word, EscapedWord, Number, String, Argument, Symbol };

struct Token {
    TokenType type = TokenType::End;
    QString text; // word, symbol, argument conversion ("@", "ld", ...)
    QVariant value; // number or string
    // Where the token starts in the text, for error messages. The End token's position is the text
    // length.
    qsizetype position = 0;
};

const QSet<QString> &reservedWords()
{
    // All entries are upper case; isReservedWord upper-cases its input, so matching ignores case.
    static const QSet<QString> words {QStringLiteral("AND"), QStringLiteral("OR"), QStringLiteral("NOT"),
        QStringLiteral("ANY"), QStringLiteral("SOME"), QStringLiteral("ALL"), QStringLiteral("NONE"),
        QStringLiteral("IN"), QStringLiteral("LIKE"), QStringLiteral("BEGINSWITH"), QStringLiteral("ENDSWITH"),
        QStringLiteral("CONTAINS"), QStringLiteral("MATCHES"), QStringLiteral("SELF"), QStringLiteral("YES"),
        QStringLiteral("NO"), QStringLiteral("TRUE"), QStringLiteral("FALSE"), QStringLiteral("NIL"),
        QStringLiteral("NULL"), QStringLiteral("TRUEPREDICATE"), QStringLiteral("FALSEPREDICATE")};
    return words;
}

bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isWordPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Splits the text into tokens; stops at the first error.
class Lexer {
public:
    explicit Lexer(const QString &text)
        : text_(text)
    {
    }

    // On success the list always ends with one End token, which Parser::peek relies on. On failure
    // the list is partly filled and the message goes out through setError.
    bool run(std::vector<Token> &tokens, QString *error)
    {
        while (true) {
            skipSpace();
            Token token;
            token.position = pos_;
            if (pos_ >= text_.size()) {
                tokens.push_back(token);
                return true;
            }
            if (!lexOne(token)) {
                setError(error, error_);
                return false;
            }
            tokens.push_back(token);
        }
    }

private:
    void skipSpace()
    {
        while (pos_ < text_.size() && text_.at(pos_).isSpace())
            ++pos_;
    }

    // Past the end this returns a null QChar, which matches no character test. Lookaheads such as
    // at(pos_ + 2) therefore need no bounds checks.
    QChar at(qsizetype i) const { return i < text_.size() ? text_.at(i) : QChar(); }

    bool fail(const QString &message, qsizetype position)
    {
        error_ = QStringLiteral("%1 at position %2").arg(message).arg(position);
        return false;
    }

    bool lexOne(Token &token)
    {
        const QChar c = at(pos_);
        // '@' starts a word so that "@count" lexes as one token.
        if (isWordStart(c) || c == u'@')
            return lexWord(token, TokenType::Word, pos_);
        // The token text leaves out '#', but its position stays at the '#'.
        if (c == u'#' && isWordStart(at(pos_ + 1)))
            return lexWord(token, TokenType::EscapedWord, pos_ + 1);
        // A sign directly before a digit belongs to the number. A lone '-' or '+' reaches
        // lexSymbol, which has neither, and fails.
        if (c.isDigit() || ((c == u'-' || c == u'+') && at(pos_ + 1).isDigit()))
            return lexNumber(token);
        if (c == u'"' || c == u'\'')
            return lexString(token);
        if (c == u'%')
            return lexArgument(token);
        return lexSymbol(token);
    }

    bool lexWord(Token &token, TokenType type, qsizetype start)
    {
        // The first character has already been checked, so scanning starts after it. A lone "@" is
        // refused.
        qsizetype end = start + 1;
        while (isWordPart(at(end)))
            ++end;
        token.type = type;
        token.text = text_.mid(start, end - start);
        pos_ = end;
        if (token.text == u"@")
            return fail(QStringLiteral("'@' must start a key path operator such as @count"), token.position);
        return true;
    }

    bool lexNumber(Token &token)
    {
        qsizetype end = pos_ + 1;
        auto digits = [&] {
            while (at(end).isDigit())
                ++end;
        };
        digits();
        bool isInteger = true;
        // A dot counts as a decimal point only when a digit follows. A trailing dot, as in "1.",
        // is left for lexSymbol.
        if (at(end) == u'.' && at(end + 1).isDigit()) {
            isInteger = false;
            ++end;
            digits();
        }
        // The exponent is taken only with a digit, or a sign and a digit, after it. `end += 2`
        // skips the 'e' and that sign or first digit.
        if ((at(end) == u'e' || at(end) == u'E')
            && (at(end + 1).isDigit() || ((at(end + 1) == u'-' || at(end + 1) == u'+') && at(end + 2).isDigit()))) {
            isInteger = false;
            end += 2;
            digits();
        }
        const QString text = text_.mid(pos_, end - pos_);
        pos_ = end;
        token.type = TokenType::Number;
        bool ok = false;
        // An integer that does not fit in qint64 falls through and is read as a double. Example:
        // 9223372036854775808 becomes a double.
        if (isInteger) {
            const qint64 integer = text.toLongLong(&ok);
            if (ok) {
                token.value = integer;
                return true;
            }
        }
        const double number = text.toDouble(&ok);
        // Overflow to infinity is refused. Example: "1e999" is refused.
        if (!ok || !std::isfinite(number))
            return fail(QStringLiteral("number %1 out of range").arg(text), token.position);
        token.value = number;
        return true;
    }

    bool lexString(Token &token)
    {
        // Either quote character opens a string, and only the same character closes it, so the
        // other quote may appear inside unescaped.
        const QChar quote = at(pos_);
        QString value;
        qsizetype i = pos_ + 1;
        for (; i < text_.size() && text_.at(i) != quote; ++i) {
            // A backslash as the very last character is kept as is. The loop then ends without a
            // closing quote and reports an unterminated string.
            if (text_.at(i) != u'\\' || i + 1 >= text_.size()) {
                value.append(text_.at(i));
                continue;
            }
            const QChar escaped = text_.at(++i);
            if (escaped == u'n') {
                value.append(u'\n');
            } else if (escaped == u't') {
                value.append(u'\t');
            } else if (escaped == u'r') {
                value.append(u'\r');
            } else if (escaped == u'u') {
                bool ok = false;
                const ushort unit = text_.mid(i + 1, 4).toUShort(&ok, 16);
                if (!ok || text_.mid(i + 1, 4).size() != 4)
                    return fail(QStringLiteral("\\u needs four hexadecimal digits"), i - 1);
                value.append(QChar(unit));
                i += 4;
            } else {
                value.append(escaped); // \\ \" \' and any other character stand for themselves
            }
        }
        if (i >= text_.size())
            return fail(QStringLiteral("unterminated string"), pos_);
        token.type = TokenType::String;
        token.value = value;
        pos_ = i + 1;
        return true;
    }

    bool lexArgument(Token &token)
    {
        // Longest first, so that "%lld" is not read as "%l".
        static const QStringList conversions {QStringLiteral("llu"), QStringLiteral("lld"), QStringLiteral("lu"),
            QStringLiteral("ld"), QStringLiteral("@"), QStringLiteral("K"), QStringLiteral("d"), QStringLiteral("i"),
            QStringLiteral("f"), QStringLiteral("%")};
        // Token text is the conversion without its '%'. Anything unmatched is reported with up to
        // four of the characters that follow.
        const QStringView rest = QStringView(text_).mid(pos_ + 1);
        for (const QString &conversion : conversions) {
            if (!rest.startsWith(conversion))
                continue;
            if (conversion == u"%")
                return fail(QStringLiteral("'%%' (a per-cent sign) is only allowed inside quotes"), pos_);
            token.type = TokenType::Argument;
            token.text = conversion;
            pos_ += 1 + conversion.size();
            return true;
        }
        return fail(QStringLiteral("unsupported format specifier '%1'").arg(rest.left(4)), pos_);
    }

    bool lexSymbol(Token &token)
    {
        // Two-character symbols come before their one-character prefixes, so "<=" and "!=" are not
        // split. "=<" and "=>" are accepted spellings as well.
        static const QStringList symbols {QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("<>"),
            QStringLiteral("<="), QStringLiteral("=<"), QStringLiteral(">="), QStringLiteral("=>"),
            QStringLiteral("&&"), QStringLiteral("||"), QStringLiteral("="), QStringLiteral("<"), QStringLiteral(">"),
            QStringLiteral("!"), QStringLiteral("("), QStringLiteral(")"), QStringLiteral("{"), QStringLiteral("}"),
            QStringLiteral(","), QStringLiteral("."), QStringLiteral("["), QStringLiteral("]")};
        for (const QString &symbol : symbols) {
            if (QStringView(text_).mid(pos_).startsWith(symbol)) {
                token.type = TokenType::Symbol;
                token.text = symbol;
                pos_ += symbol.size();
                return true;
            }
        }
        return fail(QStringLiteral("unexpected character '%1'").arg(at(pos_)), pos_);
    }

    // A reference: the Lexer must not outlive the string it was given. tokensOf keeps `format`
    // alive for the whole run.
    const QString &text_;
    qsizetype pos_ = 0;
    QString error_;
};

// Recursive descent over the tokens. The first error wins; every parse step
// returns nullptr / nullopt once an error is set.
class Parser {
public:
    Parser(const std::vector<Token> &tokens, const QVariantList &arguments)
        : tokens_(tokens)
        , arguments_(arguments)
    {
    }

    // The whole text must be consumed, and every argument must be used. Example: "a == %@" with
    // two arguments fails with "2 arguments given but the format uses 1".
    PredicateResult run()
    {
        PredicatePtr predicate = parseOr();
        if (predicate && peek().type != TokenType::End)
            failAt(peek(), QStringLiteral("unexpected %1").arg(describe(peek())));
        if (predicate && argumentIndex_ < arguments_.size())
            error_ = QStringLiteral("%1 arguments given but the format uses %2")
                         .arg(arguments_.size())
                         .arg(argumentIndex_);
        if (!error_.isEmpty())
            return {nullptr, error_};
        return {predicate, {}};
    }

private:
    // Counts one level of nesting for as long as it lives.
    class NestingGuard {
    public:
        explicit NestingGuard(Parser &parser)
            : parser_(parser)
        {
            ++parser_.depth_;
        }
        ~NestingGuard() { --parser_.depth_; }
        bool tooDeep() const { return parser_.depth_ > kMaximumPredicateNesting; }

    private:
        Parser &parser_;
    };

    // Clamped to the last token, which is End, so reading past the end keeps returning End. This
    // needs a non-empty token list, which the lexer guarantees.
    const Token &peek(size_t ahead = 0) const { return tokens_[std::min(index_ + ahead, tokens_.size() - 1)]; }
    // index_ may pass the end; the clamp keeps returning End.
    const Token &next() { return tokens_[std::min(index_++, tokens_.size() - 1)]; }

    // Case-insensitive, so "and" matches AND. Only Word tokens qualify, so "#AND" is never a
    // keyword.
    static bool isWord(const Token &token, const char *upper)
    {
        return token.type == TokenType::Word && token.text.compare(QLatin1String(upper), Qt::CaseInsensitive) == 0;
    }
    static bool isSymbol(const Token &token, const char *symbol)
    {
        return token.type == TokenType::Symbol && token.text == QLatin1String(symbol);
    }
    bool acceptWord(const char *upper)
    {
        if (!isWord(peek(), upper))
            return false;
        next();
        return true;
    }
    bool acceptSymbol(const char *symbol)
    {
        if (!isSymbol(peek(), symbol))
            return false;
        next();
        return true;
    }

    static QString describe(const Token &token)
    {
        switch (token.type) {
        case TokenType::End:
            return QStringLiteral("end of text");
        case TokenType::String:
            return QStringLiteral("string \"%1\"").arg(token.value.toString().left(40));
        case TokenType::Number:
            return QStringLiteral("number %1").arg(token.value.toString());
        case TokenType::Argument:
            return QStringLiteral("'%%1'").arg(token.text);
        default:
            return QStringLiteral("'%1'").arg(token.text.left(40));
        }
    }

    // Returns nullptr so that steps returning PredicatePtr can write `return fail(...)`. Only the
    // first message is kept.
    std::nullptr_t failAt(const Token &token, const QString &message)
    {
        if (error_.isEmpty())
            error_ = QStringLiteral("%1 at position %2").arg(message).arg(token.position);
        return nullptr;
    }
    std::nullptr_t fail(const QString &message) { return failAt(peek(), message); }
    std::nullptr_t expect(const QString &what)
    {
        return fail(QStringLiteral("expected %1 but found %2").arg(what, describe(peek())));
    }

    PredicatePtr parseOr() { return parseChain(CompoundPredicate::Type::Or, "OR", "||"); }
    PredicatePtr parseAnd() { return parseChain(CompoundPredicate::Type::And, "AND", "&&"); }

    // "a AND b AND c" becomes one compound of three; grouping by parentheses
    // stays as written.
    PredicatePtr parseChain(CompoundPredicate::Type type, const char *word, const char *symbol)
    {
        std::vector<PredicatePtr> terms;
        do {
            PredicatePtr term = type == CompoundPredicate::Type::Or ? parseAnd() : parseNot();
            if (!term)
                return nullptr;
            terms.push_back(std::move(term));
        } while (acceptWord(word) || acceptSymbol(symbol));
        if (terms.size() == 1)
            return terms.front();
        return std::make_shared<CompoundPredicate>(type, std::move(terms));
    }

    PredicatePtr parseNot()
    {
        NestingGuard guard(*this);
        if (guard.tooDeep())
            return fail(QStringLiteral("predicate nested too deeply"));
        // NOT binds tighter than AND. "NOT NOT x" gives two nested Not compounds.
        if (acceptWord("NOT") || acceptSymbol("!")) {
            PredicatePtr operand = parseNot();
            if (!operand)
                return nullptr;
            return std::make_shared<CompoundPredicate>(
                CompoundPredicate::Type::Not, std::vector<PredicatePtr> {operand});
        }
        return parsePrimary();
    }

    PredicatePtr parsePrimary()
    {
        if (acceptSymbol("(")) {
            PredicatePtr inner = parseOr();
            // If the inner parse failed, its own error is kept rather than a complaint about the
            // missing ')'.
            if (inner && !acceptSymbol(")"))
                return expect(QStringLiteral("')'"));
            return inner;
        }
        if (acceptWord("TRUEPREDICATE"))
            return Predicate::truePredicate();
        if (acceptWord("FALSEPREDICATE"))
            return Predicate::falsePredicate();
        return parseComparison();
    }

    ComparisonModifier parseModifier()
    {
        // SOME is a synonym for ANY. Without a modifier the comparison is direct.
        if (acceptWord("ANY") || acceptWord("SOME"))
            return ComparisonModifier::Any;
        if (acceptWord("ALL"))
            return ComparisonModifier::All;
        if (acceptWord("NONE"))
            return ComparisonModifier::None;
        return ComparisonModifier::Direct;
    }

    PredicatePtr parseComparison()
    {
        // `start` and `operatorToken` are references into tokens_, which the parser never changes,
        // so they stay valid for the later error positions.
        const Token &start = peek();
        const ComparisonModifier modifier = parseModifier();
        std::optional<Expression> left = parseExpression();
        if (!left)
            return nullptr;
        const Token &operatorToken = peek();
        std::optional<ComparisonOperator> op = parseOperator();
        if (!op)
            return nullptr;
        std::optional<int> options = parseOptions();
        if (!options)
            return nullptr;
        std::optional<Expression> right = parseExpression();
        if (!right)
            return nullptr;
        // Operand checks run only after the whole comparison has been read. Modifier errors are
        // placed at the comparison's first token and operand errors at the operator.
        if (modifier != ComparisonModifier::Direct && !left->isKeyPath())
            return failAt(start, QStringLiteral("ANY, ALL and NONE need a key path on the left"));
        if (QString problem = operandProblem(*left, *op, *right); !problem.isEmpty())
            return failAt(operatorToken, problem);
        return std::make_shared<ComparisonPredicate>(modifier, std::move(*left), *op, std::move(*right), *options);
    }

    // Operand combinations no back end can give a meaning to.
    static QString operandProblem(const Expression &left, ComparisonOperator op, const Expression &right)
    {
        // Example: "x IN 5" is refused and "{1, 2} CONTAINS x" is allowed. For string operators
        // and CONTAINS, each constant side must be a string, nil or a list. CONTAINS may have any
        // constant on its right, since it may test membership. So "name BEGINSWITH 3" is refused
        // but "tags CONTAINS 3" is accepted.
        const bool listAllowedLeft = op == ComparisonOperator::Contains;
        const bool listAllowedRight = op == ComparisonOperator::In;
        if ((left.isList() && !listAllowedLeft) || (right.isList() && !listAllowedRight))
            return QStringLiteral("a list can only stand on the right of IN or on the left of CONTAINS");
        if (op == ComparisonOperator::In && right.isConstant() && !right.isList())
            return QStringLiteral("IN needs a list or a key path on its right");
        if (isStringOperator(op) || op == ComparisonOperator::Contains) {
            for (const Expression *side : {&left, &right}) {
                const Kind kind = predicatevalue::kindOf(side->constant);
                const bool stringLike = kind == Kind::String || kind == Kind::Null || kind == Kind::List;
                if (side->isConstant() && !stringLike && !(op == ComparisonOperator::Contains && side == &right))
                    return QStringLiteral("this operator needs strings");
            }
        }
        return {};
    }

    std::optional<ComparisonOperator> parseOperator()
    {
        static const std::vector<std::pair<const char *, ComparisonOperator>> symbols {
            {"==", ComparisonOperator::EqualTo}, {"=", ComparisonOperator::EqualTo},
            {"!=", ComparisonOperator::NotEqualTo}, {"<>", ComparisonOperator::NotEqualTo},
            {"<", ComparisonOperator::LessThan}, {"<=", ComparisonOperator::LessThanOrEqualTo},
            {"=<", ComparisonOperator::LessThanOrEqualTo}, {">", ComparisonOperator::GreaterThan},
            {">=", ComparisonOperator::GreaterThanOrEqualTo}, {"=>", ComparisonOperator::GreaterThanOrEqualTo}};
        static const std::vector<std::pair<const char *, ComparisonOperator>> words {{"LIKE", ComparisonOperator::Like},
            {"BEGINSWITH", ComparisonOperator::BeginsWith}, {"ENDSWITH", ComparisonOperator::EndsWith},
            {"CONTAINS", ComparisonOperator::Contains}, {"IN", ComparisonOperator::In}};
        // acceptSymbol compares the whole token text, and the lexer has already kept "<=" as one
        // token, so the table order does not matter here.
        for (const auto &[symbol, op] : symbols) {
            if (acceptSymbol(symbol))
                return op;
        }
        for (const auto &[word, op] : words) {
            if (acceptWord(word))
                return op;
        }
        // MATCHES is a reserved word and gets its own message rather than the generic one.
        if (isWord(peek(), "MATCHES"))
            fail(QStringLiteral("MATCHES is not supported"));
        else
            fail(QStringLiteral("expected a comparison operator but found %1").arg(describe(peek())));
        return std::nullopt;
    }

    // "[c]", "[d]", "[cd]" after an operator.
    std::optional<int> parseOptions()
    {
        // With no '[' the options are 0.
        if (!acceptSymbol("["))
            return 0;
        // The token after '[' is consumed whatever it is. Any letter other than c or d sets -1. A
        // non-word token such as "]" in "[]" fails the Word check. Example: "[cd]" gives
        // CaseInsensitive | DiacriticInsensitive, while "[x]" is an error.
        const Token &letters = next();
        int options = 0;
        for (QChar c : letters.text) {
            if (c.toLower() == u'c')
                options |= textfolding::CaseInsensitive;
            else if (c.toLower() == u'd')
                options |= textfolding::DiacriticInsensitive;
            else
                options = -1;
            if (options < 0)
                break;
        }
        if (letters.type != TokenType::Word || options <= 0) {
            failAt(letters, QStringLiteral("expected the options c, d or cd"));
            return std::nullopt;
        }
        if (!acceptSymbol("]")) {
            expect(QStringLiteral("']'"));
            return std::nullopt;
        }
        return options;
    }

    std::optional<Expression> parseExpression()
    {
        const Token &token = peek();
        switch (token.type) {
        case TokenType::Number:
        // A literal is consumed and becomes a constant. A '{' starts a list. End or any other
        // symbol is an error naming the token found.
        case TokenType::String:
            next();
            return Expression::makeConstant(token.value);
        case TokenType::Argument:
            return parseArgument();
        case TokenType::EscapedWord:
            return parseKeyPath();
        case TokenType::Word:
            return parseWordExpression();
        case TokenType::Symbol:
            if (isSymbol(token, "{"))
                return parseList();
            break;
        case TokenType::End:
            break;
        }
        fail(QStringLiteral("expected a value or a key path but found %1").arg(describe(token)));
        return std::nullopt;
    }

    std::optional<Expression> parseWordExpression()
    {
        const Token &token = peek();
        // Literals are matched ignoring case and before anything else, so "nil", "yes" and "true"
        // are never keys.
        static const std::vector<std::pair<const char *, QVariant>> literals {
            {"YES", true}, {"TRUE", true}, {"NO", false}, {"FALSE", false}, {"NIL", QVariant()}, {"NULL", QVariant()}};
        for (const auto &[word, value] : literals) {
            if (acceptWord(word))
                return Expression::makeConstant(value);
        }
        // "SELF.x" becomes the key path x: the SELF prefix is dropped.
        if (acceptWord("SELF")) {
            if (acceptSymbol("."))
                return parseKeyPath();
            return Expression::makeSelf();
        }
        // CAST and OBJECTID count as calls only when '(' follows, so keys with those names still
        // work.
        if (isSymbol(peek(1), "(")) {
            if (isWord(token, "CAST"))
                return parseCast();
            if (isWord(token, "OBJECTID"))
                return parseObjectID();
        }
        // Any other reserved word here is an error. Example: "AND" where a value is expected.
        if (isReservedWord(token.text)) {
            fail(QStringLiteral("unexpected %1").arg(describe(token)));
            return std::nullopt;
        }
        return parseKeyPath();
    }

    std::optional<Expression> parseKeyPath()
    {
        QStringList path;
        do {
            const Token &token = peek();
            // A reserved word can be a key only when escaped with '#'. Example: "#ALL.name" gives
            // ["ALL", "name"].
            const bool plainKey = token.type == TokenType::Word && !isReservedWord(token.text);
            if (!plainKey && token.type != TokenType::EscapedWord) {
                fail(QStringLiteral("expected a key but found %1").arg(describe(token)));
                return std::nullopt;
            }
            path.append(next().text);
        } while (acceptSymbol("."));
        return checkedKeyPath(path);
    }

    std::optional<Expression> checkedKeyPath(const QStringList &path)
    {
        // %K strings never went through the lexer, so each key is checked again here with
        // isKeyName.
        if (path.size() > kMaximumKeyPathLength) {
            fail(QStringLiteral("key path longer than %1 keys").arg(kMaximumKeyPathLength));
            return std::nullopt;
        }
        for (qsizetype i = 0; i < path.size(); ++i) {
            const bool isCount = path[i] == u"@count";
            // @count may end a path but not start it. "items.@count" passes, while "@count" alone
            // and "@count.x" are refused.
            if ((isCount && (i == 0 || i + 1 != path.size())) || (!isCount && !isKeyName(path[i]))) {
                fail(QStringLiteral("bad key \"%1\" (@count may only end a key path)").arg(path[i].left(40)));
                return std::nullopt;
            }
        }
        return Expression::makeKeyPath(path);
    }

    std::optional<Expression> parseList()
    {
        NestingGuard guard(*this);
        if (guard.tooDeep()) {
            fail(QStringLiteral("list nested too deeply"));
            return std::nullopt;
        }
        next(); // "{"
        QVariantList values;
        // "{}" gives an empty list. Elements must be constants, so "{a, b}" with keys is refused.
        // Nested lists count toward the nesting limit.
        if (!acceptSymbol("}")) {
            do {
                std::optional<Expression> element = parseExpression();
                if (!element)
                    return std::nullopt;
                if (!element->isConstant()) {
                    fail(QStringLiteral("a list may hold only values"));
                    return std::nullopt;
                }
                values.append(element->constant);
            } while (acceptSymbol(","));
            if (!acceptSymbol("}")) {
                expect(QStringLiteral("',' or '}'"));
                return std::nullopt;
            }
        }
        return Expression::makeConstant(values);
    }

    std::optional<QVariant> numberArgument(const Token &token, const QVariant &argument)
    {
        const QVariant value = predicatevalue::normalize(argument);
        if (predicatevalue::kindOf(value) != Kind::Number) {
            // argumentIndex_ has already been advanced, so messages number arguments from 1.
            fail(QStringLiteral("argument %1 for '%%2' must be a number").arg(argumentIndex_).arg(token.text));
            return std::nullopt;
        }
        // %f always gives a double and needs a finite value.
        if (token.text == u"f") {
            if (!std::isfinite(value.toDouble())) {
                fail(QStringLiteral("argument %1 is not a finite number").arg(argumentIndex_));
                return std::nullopt;
            }
            return value.toDouble();
        }
        // The integer conversions refuse a double argument even when it is integral. Example: 2.0
        // is refused for %d.
        if (value.typeId() == QMetaType::Double) {
            fail(QStringLiteral("argument %1 for '%%2' must be an integer").arg(argumentIndex_).arg(token.text));
            return std::nullopt;
        }
        return value.toLongLong();
    }

    std::optional<Expression> parseArgument()
    {
        const Token &token = next();
        // Arguments are consumed strictly in order. Running out is an error at the placeholder.
        if (argumentIndex_ >= arguments_.size()) {
            failAt(token, QStringLiteral("the format needs more than the %1 arguments given").arg(arguments_.size()));
            return std::nullopt;
        }
        const QVariant &argument = arguments_.at(argumentIndex_++);
        if (token.text == u"K")
            return keyPathArgument(token, argument);
        if (token.text == u"@")
            return objectArgument(token, argument);
        std::optional<QVariant> number = numberArgument(token, argument);
        if (!number)
            return std::nullopt;
        return Expression::makeConstant(*number);
    }

    std::optional<Expression> keyPathArgument(const Token &token, const QVariant &argument)
    {
        if (argument.typeId() != QMetaType::QString) {
            failAt(token, QStringLiteral("argument %1 for %K must be a string").arg(argumentIndex_));
            return std::nullopt;
        }
        // Only the exact string "SELF" means the object itself. Any other string is split on dots
        // and checked like a written key path.
        if (argument.toString() == u"SELF")
            return Expression::makeSelf();
        return checkedKeyPath(argument.toString().split(u'.'));
    }

    // %@ takes any value the predicates know; a list only one level deep is
    // checked here, deeper lists are refused.
    std::optional<Expression> objectArgument(const Token &token, const QVariant &argument)
    {
        std::optional<QVariant> value = constantValue(argument, 0);
        if (!value) {
            failAt(token,
                QStringLiteral("argument %1 for %@ has an unsupported type (%2)")
                    .arg(argumentIndex_)
                    .arg(QString::fromLatin1(argument.typeName() ? argument.typeName() : "invalid")));
            return std::nullopt;
        }
        return Expression::makeConstant(*value);
    }

    static std::optional<QVariant> constantValue(const QVariant &argument, int depth)
    {
        const QVariant value = predicatevalue::normalize(argument);
        switch (predicatevalue::kindOf(value)) {
        // Numbers must be finite, and a list may hold values but not lists. Other kinds pass
        // through in their normalized form.
        case Kind::Other:
            return std::nullopt;
        case Kind::Number:
            if (!std::isfinite(value.toDouble()))
                return std::nullopt;
            return value;
        case Kind::List: {
            if (depth > 0)
                return std::nullopt;
            QVariantList elements;
            for (const QVariant &element : value.toList()) {
                std::optional<QVariant> normalized = constantValue(element, depth + 1);
                if (!normalized)
                    return std::nullopt;
                elements.append(*normalized);
            }
            return elements;
        }
        default:
            return value;
        }
    }

    // Reads "(" arguments ")" of a function-like literal, each a value.
    std::optional<QVariantList> parseCallArguments(const char *name)
    {
        // The caller has already looked ahead at the name and '(', so both are skipped. The first
        // argument is parsed unconditionally, so "CAST()" fails on the ')'.
        next(); // name
        next(); // "("
        QVariantList values;
        do {
            std::optional<Expression> value = parseExpression();
            if (!value)
                return std::nullopt;
            if (!value->isConstant()) {
                fail(QStringLiteral("%1 takes only values").arg(QLatin1String(name)));
                return std::nullopt;
            }
            values.append(value->constant);
        } while (acceptSymbol(","));
        if (!acceptSymbol(")")) {
            expect(QStringLiteral("',' or ')'"));
            return std::nullopt;
        }
        return values;
    }

    // CAST(<seconds since 2001-01-01>, "NSDate")
    std::optional<Expression> parseCast()
    {
        const Token &start = peek();
        std::optional<QVariantList> values = parseCallArguments("CAST");
        if (!values)
            return std::nullopt;
        const bool shapeOk = values->size() == 2 && predicatevalue::kindOf(values->at(0)) == Kind::Number
            && values->at(1) == QStringLiteral("NSDate");
        if (!shapeOk) {
            failAt(start, QStringLiteral("CAST takes a number of seconds and \"NSDate\""));
            return std::nullopt;
        }
        const double seconds = values->at(0).toDouble();
        // Seconds are bounded in magnitude by kMaximumDateSeconds. Example: CAST(0, ...) gives the
        // reference instant itself.
        if (std::fabs(seconds) > kMaximumDateSeconds) {
            failAt(start, QStringLiteral("date out of range"));
            return std::nullopt;
        }
        return Expression::makeConstant(predicatevalue::dateFromReferenceSeconds(seconds));
    }

    // OBJECTID("<store>", "<entity>", <primary key>): how predicateFormat
    // writes an object argument.
    std::optional<Expression> parseObjectID()
    {
        const Token &start = peek();
        std::optional<QVariantList> values = parseCallArguments("OBJECTID");
        if (!values)
            return std::nullopt;
        // The primary key must be a qint64 constant. An integer literal that fits lexes as qint64
        // and is accepted, while 1.0 is refused.
        const bool shapeOk = values->size() == 3 && values->at(0).typeId() == QMetaType::QString
            && values->at(1).typeId() == QMetaType::QString && values->at(2).typeId() == QMetaType::LongLong;
        if (!shapeOk) {
            failAt(start, QStringLiteral("OBJECTID takes a store, an entity and a primary key"));
            return std::nullopt;
        }
        ObjectID id {values->at(0).toString(), values->at(1).toString(), values->at(2).toLongLong()};
        return Expression::makeConstant(QVariant::fromValue(id));
    }

    // References: the Parser must not outlive the tokens or the arguments. parseTokens keeps both
    // alive through run.
    const std::vector<Token> &tokens_;
    size_t index_ = 0;
    const QVariantList &arguments_;
    qsizetype argumentIndex_ = 0;
    int depth_ = 0;
    QString error_;
};

} // namespace

bool isReservedWord(const QString &word)
{
    return reservedWords().contains(word.toUpper());
}

bool isKeyName(const QString &name)
{
    // "@count" fails this test, which is why checkedKeyPath handles it separately.
    if (name.isEmpty() || !isWordStart(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(), isWordPart);
}

namespace {

using TokenList = std::shared_ptr<const std::vector<Token>>;

// The tokens of the formats read lately: the same few formats are parsed over
// and over with other arguments (a count per folder, a look-up per tag), and
// their tokens do not depend on the arguments. Bounded; emptied when full.
class TokenCache {
public:
    static TokenCache &shared()
    {
        // A function-local static, created once and shared by every thread, with access guarded by
        // mutex_.
        static TokenCache cache;
        return cache;
    }

    TokenList tokensOf(const QString &format, QString *error)
    {
        {
            std::lock_guard lock(mutex_);
            // Lexing happens outside the lock, so threads do not wait on each other. Two threads
            // may lex the same format; the later insert replaces the earlier with an equal list.
            if (TokenList cached = tokens_.value(format))
                return cached;
        }
        auto tokens = std::make_shared<std::vector<Token>>();
        // A format that fails to lex is not cached, and its error goes to the caller.
        if (!Lexer(format).run(*tokens, error))
            return nullptr;
        std::lock_guard lock(mutex_);
        // At capacity the whole cache is dropped before inserting, so it never holds more than 256
        // lists.
        if (tokens_.size() >= capacity)
            tokens_.clear();
        tokens_.insert(format, tokens);
        return tokens;
    }

private:
    static constexpr qsizetype capacity = 256;
    std::mutex mutex_;
    QHash<QString, TokenList> tokens_;
};

// Appends an argument to a cache key; false for arguments that are not
// plain values (objects by handle, lists, anything else), whose predicates
// are not cached.
bool appendArgumentKey(const QVariant &argument, QString &key)
{
    const int type = argument.typeId();
    // The type id comes first, so 1, true and "1" give different keys.
    key += QString::number(type);
    key += u':';
    switch (type) {
    case QMetaType::UnknownType:
        break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        key += QString::number(argument.toLongLong());
        break;
    case QMetaType::Double:
        // Seventeen significant digits give distinct doubles distinct keys.
        key += QString::number(argument.toDouble(), 'g', 17);
        break;
    case QMetaType::QString: {
        const QString text = argument.toString();
        // The length prefix keeps a string's text from being mistaken for the separators that
        // follow it.
        key += QString::number(text.size());
        key += u':';
        key += text;
        break;
    }
    default:
        // Only an ObjectID, written by its three fields, is accepted here. An ObjectHandle, a list
        // or any other type refuses caching.
        if (type != qMetaTypeId<ObjectID>())
            return false;
        const ObjectID id = argument.value<ObjectID>();
        key += id.storeIdentifier;
        key += u'/';
        key += id.entity;
        key += u'/';
        key += QString::number(id.primaryKey);
        break;
    }
    // Ends each argument's part, so the parts of consecutive arguments cannot run together.
    key += u'\x1';
    return true;
}

// Predicates are immutable, so one parsed from the same format with the
// same plain arguments is shared: the side bars ask for the same counts
// (one predicate per tag or folder) again and again.
class PredicateCache {
public:
    static PredicateCache &shared()
    {
        static PredicateCache cache;
        return cache;
    }

    // An empty key when the predicate is not to be cached.
    static QString keyOf(const QString &format, const QVariantList &arguments)
    {
        // The format, a separator, then each argument's part. Any argument that cannot be keyed
        // makes the key empty.
        QString key = format;
        key += u'\x2';
        for (const QVariant &argument : arguments) {
            if (!appendArgumentKey(argument, key))
                return {};
        }
        return key;
    }

    PredicatePtr find(const QString &key)
    {
        std::lock_guard lock(mutex_);
        return predicates_.value(key);
    }

    void insert(const QString &key, const PredicatePtr &predicate)
    {
        std::lock_guard lock(mutex_);
        // Like TokenCache, it empties itself when full rather than evicting single entries.
        if (predicates_.size() >= capacity)
            predicates_.clear();
        predicates_.insert(key, predicate);
    }

private:
    static constexpr qsizetype capacity = 8192;
    std::mutex mutex_;
    QHash<QString, PredicatePtr> predicates_;
};

PredicateResult parseTokens(const QString &format, const QVariantList &arguments)
{
    QString error;
    const TokenList tokens = TokenCache::shared().tokensOf(format, &error);
    if (!tokens)
        return {nullptr, error};
    // A single token is just End, meaning a blank or whitespace-only format.
    if (tokens->size() == 1)
        return {nullptr, QStringLiteral("empty predicate")};
    return Parser(*tokens, arguments).run();
}

} // namespace

PredicateResult parsePredicate(const QString &format, const QVariantList &arguments)
{
    const QString key = PredicateCache::keyOf(format, arguments);
    // With uncachable arguments the predicate is parsed every time, though its tokens may still
    // come from TokenCache.
    if (key.isEmpty())
        return parseTokens(format, arguments);
    if (PredicatePtr cached = PredicateCache::shared().find(key))
        return {cached, {}};
    PredicateResult result = parseTokens(format, arguments);
    // Only successful parses are stored, so a format that fails is parsed and reported again on
    // each call.
    if (result.ok())
        PredicateCache::shared().insert(key, result.predicate);
    return result;
}

} // namespace platform::objectstore
