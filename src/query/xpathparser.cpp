// SPDX-License-Identifier: MIT
#include <cmath>

#include "xpath_p.h"

namespace OrnXPath {
namespace {

// Turns an XPath expression into a tree of Expr nodes, or into an error message with an offset.
// compile() first has the Lexer split the whole text, so the Parser can rely on a token list that
// ends in End. Recursive descent then appends operands to Compiled before the nodes that use them,
// which refer to them by index. Precedence is the call order, from or, and, equality and
// relational down through the arithmetic levels, unary minus and union to a path. Result types and
// use of the context position are worked out on the way up, so a wrong operand type is refused
// here.
enum class Tok : unsigned char {
    End,
    LParen,
    RParen,
    LBracket,
    RBracket,
    Dot,
    DotDot,
    At,
    Comma,
    ColonColon,
    Slash,
    SlashSlash,
    Pipe,
    Plus,
    Minus,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Multiply,
    And,
    Or,
    Mod,
    Div,
    NameTest, // text: the name as written, "*" or "prefix:*"
    NodeType,
    FunctionName,
    AxisName,
    Literal,
    Number,
    Variable
};

// offset counts UTF-16 units from the start of the expression and is what errors report. text is
// filled for names, for literals without their quotes and for variables without the '$'; number is
// filled for Number. Other kinds leave both at their defaults.
struct Token
{
    Tok kind = Tok::End;
    int offset = 0;
    QString text;
    double number = 0;
};

// Sees one UTF-16 unit at a time, so a character outside the BMP arrives as two surrogates; both
// halves are let through because neither can be classified alone. The colon is left out since the
// scanners treat it as the separator between prefix and local name.
bool isNameStart(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_';
    return c.isLetter() || c.isSurrogate();
}

// The hyphen and the dot belong to names, so `a-b` is one name while `a - b` is a subtraction.
// Marks and U+00B7, which Unicode classes as punctuation, may continue a name but not start one.
bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
               || u == u'_' || u == u'-' || u == u'.';
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || u == 0x00B7;
}

// Only the four XML whitespace characters. QChar::isSpace would also accept the no-break space,
// for example, which here is reported as an unexpected character.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

class Lexer
{
public:
    // Keeps a reference, not a copy, so the string must outlive the Lexer.
    explicit Lexer(const QString& text) : mText(text) {}

    // The whole expression as tokens, or false with an error. The lexical rules that tell
    // `*` and `and` from names depend on the token before; those that tell functions, node
    // types and axes from names depend on what follows.
    bool run(std::vector<Token>& tokens, QString& error, int& offset)
    {
        const int size = int(mText.size());
        int i = 0;
        for (;;) {
            while (i < size && isSpace(mText[i]))
                ++i;
            Token t;
            t.offset = i;
            if (i >= size) {
                // Pushed on every successful run, even for an empty expression. Parser::peek()
                // clamps to the last token and so depends on the list being non-empty and closed
                // by End.
                t.kind = Tok::End;
                tokens.push_back(t);
                return true;
            }
            const QChar c = mText[i];
            // True when the token before completes an operand, so that an operator has to follow.
            // In `* * *` the first star has no token before it and is a name test, the second
            // follows a name test and is Multiply, and the third follows Multiply and is a name
            // test again.
            const bool operatorContext = !tokens.empty() && !opensOperand(tokens.back().kind);
            // Past the end this gives a null QChar, which matches none of the characters tested
            // for, so the two-character operators need no bounds check of their own.
            auto next = [&](int k) { return i + k < size ? mText[i + k] : QChar(); };
            switch (c.unicode()) {
            case u'(':
                t.kind = Tok::LParen;
                ++i;
                break;
            case u')':
                t.kind = Tok::RParen;
                ++i;
                break;
            case u'[':
                t.kind = Tok::LBracket;
                ++i;
                break;
            case u']':
                t.kind = Tok::RBracket;
                ++i;
                break;
            case u'@':
                t.kind = Tok::At;
                ++i;
                break;
            case u',':
                t.kind = Tok::Comma;
                ++i;
                break;
            case u'|':
                t.kind = Tok::Pipe;
                ++i;
                break;
            case u'+':
                t.kind = Tok::Plus;
                ++i;
                break;
            case u'-':
                t.kind = Tok::Minus;
                ++i;
                break;
            case u'=':
                t.kind = Tok::Eq;
                ++i;
                break;
            case u'!':
                if (next(1) != u'=') {
                    error = QStringLiteral("expected '=' after '!'");
                    offset = i;
                    return false;
                }
                t.kind = Tok::Ne;
                i += 2;
                break;
            case u'<':
                t.kind = next(1) == u'=' ? Tok::Le : Tok::Lt;
                i += t.kind == Tok::Le ? 2 : 1;
                break;
            case u'>':
                t.kind = next(1) == u'=' ? Tok::Ge : Tok::Gt;
                i += t.kind == Tok::Ge ? 2 : 1;
                break;
            case u'/':
                t.kind = next(1) == u'/' ? Tok::SlashSlash : Tok::Slash;
                i += t.kind == Tok::SlashSlash ? 2 : 1;
                break;
            case u':':
                if (next(1) != u':') {
                    error = QStringLiteral("unexpected ':'");
                    offset = i;
                    return false;
                }
                t.kind = Tok::ColonColon;
                i += 2;
                break;
            case u'*':
                ++i;
                if (operatorContext) {
                    t.kind = Tok::Multiply;
                } else {
                    t.kind = Tok::NameTest;
                    t.text = QStringLiteral("*");
                }
                break;
            case u'"':
            case u'\'': {
                // Searches for the same quote that opened the literal, so the other kind may stand
                // inside it, as in `"it's"`. There is no escape sequence. An unterminated literal
                // is reported at its opening quote.
                const int close = int(mText.indexOf(c, i + 1));
                if (close < 0) {
                    error = QStringLiteral("unterminated literal");
                    offset = i;
                    return false;
                }
                t.kind = Tok::Literal;
                t.text = mText.mid(i + 1, close - i - 1);
                i = close + 1;
                break;
            }
            case u'$': {
                int end = i + 1;
                // scanQName moves end past the name, starting right after the '$', so whitespace
                // between the two is an error.
                if (!scanQName(end)) {
                    error = QStringLiteral("expected a variable name after '$'");
                    offset = i + 1;
                    return false;
                }
                t.kind = Tok::Variable;
                t.text = mText.mid(i + 1, end - i - 1);
                i = end;
                break;
            }
            default:
                // A dot starts a number only when a digit follows, as in `.5`; otherwise it is the
                // step `.` or `..`.
                if (c == u'.' && !(next(1).unicode() >= u'0' && next(1).unicode() <= u'9')) {
                    t.kind = next(1) == u'.' ? Tok::DotDot : Tok::Dot;
                    i += t.kind == Tok::DotDot ? 2 : 1;
                } else if (c == u'.' || (c.unicode() >= u'0' && c.unicode() <= u'9')) {
                    int end = i;
                    while (end < size && mText[end].unicode() >= u'0'
                           && mText[end].unicode() <= u'9')
                        ++end;
                    // The digits after the point may be missing, so `1.` is a number too. A second
                    // point ends the token: `1.2.3` gives the numbers 1.2 and .3, which the Parser
                    // then refuses because no operator stands between them.
                    if (end < size && mText[end] == u'.') {
                        ++end;
                        while (end < size && mText[end].unicode() >= u'0'
                               && mText[end].unicode() <= u'9')
                            ++end;
                    }
                    t.kind = Tok::Number;
                    // The slice holds at least one digit and no sign, so this can't give NaN; a
                    // minus before it is a token of its own.
                    t.number = stringToNumber(QStringView(mText).mid(i, end - i));
                    i = end;
                } else if (isNameStart(c)) {
                    int end = i;
                    scanNCName(end);
                    const QString first = mText.mid(i, end - i);
                    // After an operand a name can only be one of the four word operators. The
                    // whole name is compared, so `a and-1` fails with "found 'and-1'", the hyphen
                    // being a name character. In operand position the same words are plain names,
                    // so `and and and` is a valid expression.
                    if (operatorContext) {
                        if (first == QLatin1String("and"))
                            t.kind = Tok::And;
                        else if (first == QLatin1String("or"))
                            t.kind = Tok::Or;
                        else if (first == QLatin1String("mod"))
                            t.kind = Tok::Mod;
                        else if (first == QLatin1String("div"))
                            t.kind = Tok::Div;
                        else {
                            error = QStringLiteral("expected an operator, found '%1'").arg(first);
                            offset = i;
                            return false;
                        }
                        // The break leaves the switch, not just the if, and goes on to the
                        // push_back at the end of the loop; the tests for calls and axes below are
                        // skipped.
                        i = end;
                        break;
                    }
                    // prefix:local or prefix:*, but not axis::
                    if (end + 1 < size && mText[end] == u':' && mText[end + 1] != u':') {
                        if (mText[end + 1] == u'*') {
                            t.kind = Tok::NameTest;
                            t.text = mText.mid(i, end + 2 - i);
                            i = end + 2;
                            break;
                        }
                        // Scans the local part on a copy, so end still marks the colon if the scan
                        // fails and the error can point just after it.
                        int localEnd = end + 1;
                        if (!scanNCName(localEnd)) {
                            error = QStringLiteral("expected a name after ':'");
                            offset = end + 1;
                            return false;
                        }
                        end = localEnd;
                    }
                    t.text = mText.mid(i, end - i);
                    // Only looks ahead: whitespace may stand between a name and its '(' or '::',
                    // so `count (a)` is still a call. The token itself ends at end, and the main
                    // loop skips the gap again.
                    int after = end;
                    while (after < size && isSpace(mText[after]))
                        ++after;
                    const bool isCall = after < size && mText[after] == u'(';
                    const bool isAxis =
                        after + 1 < size && mText[after] == u':' && mText[after + 1] == u':';
                    if (isCall) {
                        // These four words are node types only before '('; elsewhere `text` is an
                        // ordinary element name. Any other name before '(' becomes a FunctionName,
                        // known or not, and parseCall looks it up.
                        t.kind =
                            (t.text == QLatin1String("comment") || t.text == QLatin1String("text")
                             || t.text == QLatin1String("processing-instruction")
                             || t.text == QLatin1String("node"))
                                ? Tok::NodeType
                                : Tok::FunctionName;
                    } else if (isAxis) {
                        // The name isn't checked here; parseStep refuses axes it doesn't know.
                        t.kind = Tok::AxisName;
                    } else {
                        t.kind = Tok::NameTest;
                    }
                    i = end;
                } else {
                    error = QStringLiteral("unexpected character '%1'").arg(c);
                    offset = i;
                    return false;
                }
            }
            tokens.push_back(std::move(t));
        }
    }

private:
    // True for tokens after which an operand or a step must come. The rest, such as names,
    // literals, `.`, ')' and ']', complete an operand. A new operator token has to be listed here,
    // or a `*` or a name after it would be read as an operator.
    static bool opensOperand(Tok kind)
    {
        switch (kind) {
        case Tok::At:
        case Tok::ColonColon:
        case Tok::LParen:
        case Tok::LBracket:
        case Tok::Comma:
        case Tok::And:
        case Tok::Or:
        case Tok::Mod:
        case Tok::Div:
        case Tok::Multiply:
        case Tok::Slash:
        case Tok::SlashSlash:
        case Tok::Pipe:
        case Tok::Plus:
        case Tok::Minus:
        case Tok::Eq:
        case Tok::Ne:
        case Tok::Lt:
        case Tok::Le:
        case Tok::Gt:
        case Tok::Ge:
            return true;
        default:
            return false;
        }
    }

    // On success moves i past the name; on failure leaves it where it was.
    bool scanNCName(int& i) const
    {
        const int size = int(mText.size());
        if (i >= size || !isNameStart(mText[i]))
            return false;
        ++i;
        while (i < size && isNameChar(mText[i]))
            ++i;
        return true;
    }

    // Takes the colon only when a name can start right after it. `$a:` therefore scans as the
    // variable `a`, and the colon left over is reported by the main loop.
    bool scanQName(int& i) const
    {
        if (!scanNCName(i))
            return false;
        const int size = int(mText.size());
        if (i + 1 < size && mText[i] == u':' && isNameStart(mText[i + 1])) {
            ++i;
            scanNCName(i);
        }
        return true;
    }

    const QString& mText;
};

// One row describes a function well enough for parseCall to check a call without knowing what the
// function does.
struct FunctionInfo
{
    const char* name;
    Function function;
    int minArgs;
    int maxArgs; // -1: any number
    Type result;
    bool nodeSetArgs; // its arguments must be node-sets
};

// result matters as much as the argument counts: because id gives a node-set, `id('x')/a` parses,
// while `string(a)/b` is refused. Names must be unique, as parseCall goes through the whole table
// and would keep the last match.
const FunctionInfo functionTable[] = {
    {"last", Function::Last, 0, 0, Type::Number, false},
    {"position", Function::Position, 0, 0, Type::Number, false},
    {"count", Function::Count, 1, 1, Type::Number, true},
    {"id", Function::Id, 1, 1, Type::NodeSet, false},
    {"local-name", Function::LocalName, 0, 1, Type::String, true},
    {"namespace-uri", Function::NamespaceUri, 0, 1, Type::String, true},
    {"name", Function::Name, 0, 1, Type::String, true},
    {"string", Function::String, 0, 1, Type::String, false},
    {"concat", Function::Concat, 2, -1, Type::String, false},
    {"starts-with", Function::StartsWith, 2, 2, Type::Boolean, false},
    {"contains", Function::Contains, 2, 2, Type::Boolean, false},
    {"substring-before", Function::SubstringBefore, 2, 2, Type::String, false},
    {"substring-after", Function::SubstringAfter, 2, 2, Type::String, false},
    {"substring", Function::Substring, 2, 3, Type::String, false},
    {"string-length", Function::StringLength, 0, 1, Type::Number, false},
    {"normalize-space", Function::NormalizeSpace, 0, 1, Type::String, false},
    {"translate", Function::Translate, 3, 3, Type::String, false},
    {"boolean", Function::Boolean, 1, 1, Type::Boolean, false},
    {"not", Function::Not, 1, 1, Type::Boolean, false},
    {"true", Function::True, 0, 0, Type::Boolean, false},
    {"false", Function::False, 0, 0, Type::Boolean, false},
    {"lang", Function::Lang, 1, 1, Type::Boolean, false},
    {"number", Function::Number, 0, 1, Type::Number, false},
    {"sum", Function::Sum, 1, 1, Type::Number, true},
    {"floor", Function::Floor, 1, 1, Type::Number, false},
    {"ceiling", Function::Ceiling, 1, 1, Type::Number, false},
    {"round", Function::Round, 1, 1, Type::Number, false},
};

// Carries nothing, since fail() leaves the message and offset in the Parser. It serves only to
// unwind the recursion to compile(), which catches it.
struct Failure
{};

// Recursive descent with one method per precedence level. Each of them consumes the tokens of its
// construct and returns the index of the resulting node in mOut.exprs. After a Failure the depth
// counters and mOut are left half-way, so a Parser is good for one run.
class Parser
{
public:
    Parser(std::vector<Token>& tokens, Compiled& out) : mTokens(tokens), mOut(out) {}

    // The End check makes sure that the whole text was used. Without it `a b` or `a)` would
    // compile as just `a`.
    int parseTop()
    {
        const int e = parseExpr();
        if (peek().kind != Tok::End)
            fail(QStringLiteral("unexpected %1 after the expression").arg(describe(peek())));
        return e;
    }

    // Meaningful only once a Failure has been thrown.
    QString error;
    int errorOffset = -1;

private:
    // Clamped to the last token, so looking or taking beyond the end keeps giving End and no
    // caller has to check the position.
    const Token& peek(int k = 0) const
    {
        const std::size_t i = std::min(mPos + std::size_t(k), mTokens.size() - 1);
        return mTokens[i];
    }
    const Token& take() { return mTokens[std::min(mPos++, mTokens.size() - 1)]; }
    bool accept(Tok kind)
    {
        if (peek().kind != kind)
            return false;
        ++mPos;
        return true;
    }

    // Without an offset the error points at the next token not yet taken. Callers that have
    // already moved past the culprit pass its offset instead. Being noreturn, it lets callers go
    // on as if their condition held.
    [[noreturn]] void fail(const QString& message, int offset = -1)
    {
        error = message;
        errorOffset = offset >= 0 ? offset : peek().offset;
        throw Failure();
    }

    static QString describe(const Token& t)
    {
        switch (t.kind) {
        case Tok::End:
            return QStringLiteral("end of expression");
        case Tok::Literal:
            return QStringLiteral("literal");
        case Tok::Number:
            return QStringLiteral("number");
        case Tok::NameTest:
        case Tok::FunctionName:
        case Tok::AxisName:
        case Tok::NodeType:
            return QStringLiteral("'%1'").arg(t.text);
        case Tok::Variable:
            return QStringLiteral("'$%1'").arg(t.text);
        default:
            return QStringLiteral("token");
        }
    }

    void expect(Tok kind, const char* what)
    {
        if (!accept(kind))
            fail(
                QStringLiteral("expected %1, found %2").arg(QLatin1String(what), describe(peek())));
    }

    // Returns an index rather than a reference because exprs grows while the tree is built. Nodes
    // are put together in a local Expr and added once complete, after their operands.
    int add(Expr e)
    {
        mOut.exprs.push_back(std::move(e));
        return int(mOut.exprs.size() - 1);
    }
    // Use the reference at once and don't keep it across add(), which may move the nodes.
    Expr& at(int i) { return mOut.exprs[std::size_t(i)]; }

    // Limits nesting so that a long run of, say, opening parentheses ends in an error instead of
    // exhausting the stack. leave() isn't called when fail() throws, which is harmless as parsing
    // ends there.
    void enter()
    {
        if (++mDepth > MaxDepth)
            fail(QStringLiteral("expression nested more than %1 levels deep").arg(MaxDepth));
    }
    void leave() { --mDepth; }

    // The entry point for each nested expression, in parentheses, predicates and arguments, and so
    // the place where recursion is counted.
    int parseExpr()
    {
        enter();
        const int e = parseOr();
        leave();
        return e;
    }

    // Builds one flat node for a chain: `a or b or c` becomes a single Or with three args, so long
    // chains add no depth. With no operator present the operand's own index is returned and no
    // node is made.
    int logical(Op op, Tok tok, int (Parser::*operand)())
    {
        int first = (this->*operand)();
        if (peek().kind != tok)
            return first;
        Expr e;
        e.op = op;
        e.type = Type::Boolean;
        e.args.push_back(first);
        while (accept(tok))
            e.args.push_back((this->*operand)());
        for (int a : e.args)
            e.usesPosition = e.usesPosition || at(a).usesPosition;
        return add(std::move(e));
    }

    int parseOr() { return logical(Op::Or, Tok::Or, &Parser::parseAnd); }
    int parseAnd() { return logical(Op::And, Tok::And, &Parser::parseEquality); }

    // Makes one left-associative step, with the operator already taken. The level entered here
    // isn't left here: mChain counts it, and the calling loop gives back all its levels at once
    // through unwind().
    int comparison(int left, Op op, int (Parser::*operand)())
    {
        // Each comparison in a chain nests the one before it: count it as a level.
        enter();
        ++mChain;
        const int right = (this->*operand)();
        Expr e;
        e.op = op;
        e.type = Type::Boolean;
        e.args = {left, right};
        e.usesPosition = at(left).usesPosition || at(right).usesPosition;
        return add(std::move(e));
    }

    // `1 < 2 = 3 < 4` becomes Eq(Lt(1, 2), Lt(3, 4)), since both operands come from
    // parseRelational. `1 = 2 = 3` becomes Eq(Eq(1, 2), 3).
    int parseEquality()
    {
        const int chainStart = mChain;
        int left = parseRelational();
        for (;;) {
            if (accept(Tok::Eq))
                left = comparison(left, Op::Eq, &Parser::parseRelational);
            else if (accept(Tok::Ne))
                left = comparison(left, Op::Ne, &Parser::parseRelational);
            else
                break;
        }
        unwind(chainStart);
        return left;
    }

    int parseRelational()
    {
        const int chainStart = mChain;
        int left = parseAdditive();
        for (;;) {
            Op op;
            if (accept(Tok::Lt))
                op = Op::Lt;
            else if (accept(Tok::Le))
                op = Op::Le;
            else if (accept(Tok::Gt))
                op = Op::Gt;
            else if (accept(Tok::Ge))
                op = Op::Ge;
            else
                break;
            left = comparison(left, op, &Parser::parseAdditive);
        }
        unwind(chainStart);
        return left;
    }

    // Gives back the levels entered since chainStart. For `1 = 2 = 3` mChain rises from 0 to 2 and
    // mDepth by 2, and both drop by 2 here. Starting from the saved value leaves alone the count
    // of an outer chain whose operand is still being parsed.
    void unwind(int chainStart)
    {
        mDepth -= mChain - chainStart;
        mChain = chainStart;
    }

    // Serves both arithmetic levels; additive selects which operators are accepted, so the others
    // stay for the caller.
    int arithmetic(int (Parser::*operand)(), bool additive)
    {
        const int first = (this->*operand)();
        Expr e;
        e.op = Op::Arith;
        e.type = Type::Number;
        e.args.push_back(first);
        for (;;) {
            ArithOp op;
            if (additive && accept(Tok::Plus))
                op = ArithOp::Add;
            else if (additive && accept(Tok::Minus))
                op = ArithOp::Sub;
            else if (!additive && accept(Tok::Multiply))
                op = ArithOp::Mul;
            else if (!additive && accept(Tok::Div))
                op = ArithOp::Div;
            else if (!additive && accept(Tok::Mod))
                op = ArithOp::Mod;
            else
                break;
            // arithOps[k] stands between args[k] and args[k + 1], so there is always one operator
            // fewer than operands. `1 - 2 + 3` gives the args 1, 2, 3 and the operators Sub, Add,
            // to be applied from left to right.
            e.arithOps.push_back(op);
            e.args.push_back((this->*operand)());
        }
        // No operator followed: the operand is passed on unchanged and keeps its type. Wrapping it
        // would turn a node-set or string into a number.
        if (e.args.size() == 1)
            return first;
        for (int a : e.args)
            e.usesPosition = e.usesPosition || at(a).usesPosition;
        return add(std::move(e));
    }

    int parseAdditive() { return arithmetic(&Parser::parseMultiplicative, true); }
    int parseMultiplicative() { return arithmetic(&Parser::parseUnary, false); }

    int parseUnary()
    {
        // A run of minus signs is counted, not recursed into.
        int minus = 0;
        while (accept(Tok::Minus))
            ++minus;
        const int operand = parseUnion();
        if (minus == 0)
            return operand;
        Expr e;
        e.op = Op::Negate;
        e.type = Type::Number;
        e.args.push_back(operand);
        // The sign of the whole run: `---3` gives -1 and `--3` gives 1. An even run still needs
        // the node, because it makes the result a number whatever the operand's type.
        e.number = minus % 2 ? -1 : 1;
        e.usesPosition = at(operand).usesPosition;
        return add(std::move(e));
    }

    int parseUnion()
    {
        // Remembered before the operand is parsed, so that a type error points at its start: `1 |
        // a` fails at offset 0.
        const int offset = peek().offset;
        const int first = parsePath();
        if (peek().kind != Tok::Pipe)
            return first;
        requireNodeSet(first, offset, "'|'");
        Expr e;
        e.op = Op::Union;
        e.type = Type::NodeSet;
        e.args.push_back(first);
        while (accept(Tok::Pipe)) {
            const int operandOffset = peek().offset;
            const int next = parsePath();
            requireNodeSet(next, operandOffset, "'|'");
            e.args.push_back(next);
        }
        for (int a : e.args)
            e.usesPosition = e.usesPosition || at(a).usesPosition;
        return add(std::move(e));
    }

    void requireNodeSet(int expr, int offset, const char* where)
    {
        if (at(expr).type != Type::NodeSet)
            fail(QStringLiteral("%1 needs a node-set").arg(QLatin1String(where)), offset);
    }

    static bool startsStep(Tok kind)
    {
        return kind == Tok::NameTest || kind == Tok::NodeType || kind == Tok::AxisName
               || kind == Tok::At || kind == Tok::Dot || kind == Tok::DotDot;
    }

    // Either a primary expression, perhaps filtered and followed by steps, or a location path. The
    // next token decides, as the lexer has already told functions from names and node types.
    int parsePath()
    {
        const Tok kind = peek().kind;
        if (kind == Tok::Variable || kind == Tok::LParen || kind == Tok::Literal
            || kind == Tok::Number || kind == Tok::FunctionName) {
            const int offset = peek().offset;
            const int primary = parsePrimary();
            if (peek().kind != Tok::LBracket && peek().kind != Tok::Slash
                && peek().kind != Tok::SlashSlash)
                return primary;
            // Variables are typed as strings, so `$x/a` and `$x[1]` are refused here. The message
            // names what follows the primary.
            requireNodeSet(primary, offset,
                           peek().kind == Tok::LBracket ? "a predicate" : "a path step");
            Expr e;
            e.op = Op::Path;
            e.type = Type::NodeSet;
            // These predicates apply to the primary's whole node-set, unlike those of a step:
            // `(//a)[1]` gets a filter predicate, `//a[1]` a predicate on its last step.
            e.hasFilter = true;
            e.args.push_back(primary);
            e.usesPosition = at(primary).usesPosition;
            while (peek().kind == Tok::LBracket)
                e.filterPredicates.push_back(parsePredicate(e.usesPosition));
            if (peek().kind == Tok::Slash || peek().kind == Tok::SlashSlash)
                parseSteps(e, true);
            return add(std::move(e));
        }
        Expr e;
        e.op = Op::Path;
        e.type = Type::NodeSet;
        // `/` alone is a complete path with no steps, so steps are parsed only if one can start
        // here.
        if (kind == Tok::Slash) {
            e.absolute = true;
            take();
            if (startsStep(peek().kind))
                parseSteps(e, false);
        } else if (kind == Tok::SlashSlash) {
            e.absolute = true;
            // The `//` is left for parseSteps to take, which turns it into a step of its own. A
            // step must then follow, so `//` alone is an error.
            parseSteps(e, true);
        } else if (startsStep(kind)) {
            parseSteps(e, false);
        } else {
            fail(QStringLiteral("expected an expression, found %1").arg(describe(peek())));
        }
        return add(std::move(e));
    }

    // Steps, the first after a separator when afterSeparator ('/' or '//' is next).
    void parseSteps(Expr& path, bool afterSeparator)
    {
        bool needStep = !afterSeparator;
        for (;;) {
            if (!needStep) {
                if (accept(Tok::Slash)) {
                } else if (accept(Tok::SlashSlash)) {
                    // `//` is short for `/descendant-or-self::node()/`, so `//a` yields two steps:
                    // this one and the one for `a`.
                    Step s;
                    s.axis = Axis::DescendantOrSelf;
                    s.test = Test::AnyNode;
                    path.steps.push_back(std::move(s));
                } else {
                    return;
                }
            }
            // From the second round on a step needs a separator before it. Once one has been taken
            // a step must follow, so `a/` fails in parseStep.
            needStep = false;
            path.steps.push_back(parseStep(path.usesPosition));
        }
    }

    Step parseStep(bool& usesPosition)
    {
        Step s;
        if (accept(Tok::Dot)) {
            // Returns before the predicate loop, as XPath 1.0 allows no predicates on `.` and
            // `..`; `.[1]` has to be written `self::node()[1]`.
            s.axis = Axis::Self;
            return s;
        }
        if (accept(Tok::DotDot)) {
            s.axis = Axis::Parent;
            return s;
        }
        if (accept(Tok::At)) {
            s.axis = Axis::Attribute;
        } else if (peek().kind == Tok::AxisName) {
            const Token& t = take();
            static const struct
            {
                const char* name;
                Axis axis;
            } axes[] = {{"ancestor", Axis::Ancestor},
                        {"ancestor-or-self", Axis::AncestorOrSelf},
                        {"attribute", Axis::Attribute},
                        {"child", Axis::Child},
                        {"descendant", Axis::Descendant},
                        {"descendant-or-self", Axis::DescendantOrSelf},
                        {"following", Axis::Following},
                        {"following-sibling", Axis::FollowingSibling},
                        {"parent", Axis::Parent},
                        {"preceding", Axis::Preceding},
                        {"preceding-sibling", Axis::PrecedingSibling},
                        {"self", Axis::Self}};
            bool found = false;
            for (const auto& a : axes) {
                if (t.text == QLatin1String(a.name)) {
                    s.axis = a.axis;
                    found = true;
                }
            }
            if (!found) {
                // A real XPath axis, so it gets a message of its own instead of being called
                // unknown.
                if (t.text == QLatin1String("namespace"))
                    fail(QStringLiteral("the namespace axis is not supported"), t.offset);
                fail(QStringLiteral("unknown axis '%1'").arg(t.text), t.offset);
            }
            expect(Tok::ColonColon, "'::'");
        }
        if (peek().kind == Tok::NameTest) {
            const Token& t = take();
            s.name = t.text;
            // -1 when there is no prefix, which makes mid(colon + 1) below take the whole text.
            // `p:a` has its colon at 1 and splits into prefix `p` and local `a`.
            const int colon = int(t.text.indexOf(u':'));
            if (t.text == QLatin1String("*")) {
                s.test = Test::AnyName;
            } else if (t.text.endsWith(QLatin1String(":*"))) {
                s.test = Test::PrefixAny;
                s.prefix = t.text.left(colon);
            } else {
                s.test = Test::Name;
                if (colon >= 0)
                    s.prefix = t.text.left(colon);
                s.local = t.text.mid(colon + 1);
            }
        } else if (peek().kind == Tok::NodeType) {
            const Token& t = take();
            expect(Tok::LParen, "'('");
            if (t.text == QLatin1String("node")) {
                s.test = Test::AnyNode;
            } else if (t.text == QLatin1String("text")) {
                s.test = Test::Text;
            } else if (t.text == QLatin1String("comment")) {
                s.test = Test::Comment;
            } else {
                s.test = Test::Instruction;
                // Only processing-instruction takes an argument; for the other node types a
                // literal here fails at the expected ')'.
                if (peek().kind == Tok::Literal) {
                    s.hasTarget = true;
                    s.name = take().text;
                }
            }
            expect(Tok::RParen, "')'");
        } else {
            fail(QStringLiteral("expected a node test, found %1").arg(describe(peek())));
        }
        while (peek().kind == Tok::LBracket) {
            // A fresh flag for each predicate, because positionFree depends on this predicate
            // alone while usesPosition gathers them all for the path.
            bool predicateUsesPosition = false;
            const int p = parsePredicate(predicateUsesPosition);
            usesPosition = usesPosition || predicateUsesPosition;
            // `a[3]` needs no nodes after the third, so stopAfter is 3. This holds only for the
            // first predicate, as later ones count the nodes that the earlier ones left. `a[0]`,
            // `a[2.5]` and `a[1 + 2]` don't qualify. The upper bound keeps out infinity and values
            // too large for the cast. The predicate is still stored below.
            if (s.predicates.empty() && at(p).op == Op::Number && at(p).number >= 1
                && at(p).number == std::floor(at(p).number) && at(p).number < 1e15)
                s.stopAfter = static_cast<long long>(at(p).number);
            // A predicate of type number is compared with the node's position, so `a[2]` depends
            // on position just as `a[position() = 2]` does, though it never calls position().
            if (predicateUsesPosition || at(p).type == Type::Number)
                s.positionFree = false;
            s.predicates.push_back(p);
        }
        return s;
    }

    // Adds to usesPosition and doesn't reset it, so one flag can be passed through a run of
    // predicates.
    int parsePredicate(bool& usesPosition)
    {
        expect(Tok::LBracket, "'['");
        const int e = parseExpr();
        expect(Tok::RBracket, "']'");
        usesPosition = usesPosition || at(e).usesPosition;
        return e;
    }

    int parsePrimary()
    {
        const Token& t = take();
        Expr e;
        switch (t.kind) {
        case Tok::Variable:
            e.op = Op::Variable;
            // The type is fixed as string at compile time, so a variable can't stand where a
            // node-set is required, as in `count($x)`.
            e.type = Type::String;
            e.text = t.text;
            // Each name is listed once, in order of first use, however often it occurs.
            if (!mOut.variables.contains(t.text))
                mOut.variables.append(t.text);
            return add(std::move(e));
        case Tok::Literal:
            e.op = Op::Literal;
            e.type = Type::String;
            e.text = t.text;
            return add(std::move(e));
        case Tok::Number:
            e.op = Op::Number;
            e.type = Type::Number;
            e.number = t.number;
            return add(std::move(e));
        case Tok::LParen: {
            // Parentheses make no node of their own; the inner index is handed back with its type,
            // so `a[(3)]` is treated just like `a[3]`.
            const int inner = parseExpr();
            expect(Tok::RParen, "')'");
            return inner;
        }
        case Tok::FunctionName:
            return parseCall(t);
        // parsePath calls this only for the five kinds above, so this branch is a guard. As fail()
        // doesn't return, no value is needed after the switch.
        default:
            fail(QStringLiteral("expected an expression"), t.offset);
        }
    }

    // The caller has already taken the name. The reference stays valid through the nested calls
    // because the token list isn't changed during parsing.
    int parseCall(const Token& name)
    {
        const FunctionInfo* info = nullptr;
        for (const FunctionInfo& f : functionTable) {
            if (name.text == QLatin1String(f.name))
                info = &f;
        }
        if (!info)
            fail(QStringLiteral("unknown function '%1'").arg(name.text), name.offset);
        Expr e;
        e.op = Op::Function;
        e.function = info->function;
        e.type = info->result;
        // Only these two read the position directly; other functions take the flag over from their
        // arguments.
        e.usesPosition = info->function == Function::Last || info->function == Function::Position;
        expect(Tok::LParen, "'('");
        // A level on top of the one that parseExpr enters, so each nested call counts twice
        // towards MaxDepth.
        enter();
        if (peek().kind != Tok::RParen) {
            do {
                const int offset = peek().offset;
                const int arg = parseExpr();
                if (info->nodeSetArgs && at(arg).type != Type::NodeSet)
                    fail(QStringLiteral("%1() needs a node-set").arg(name.text), offset);
                e.usesPosition = e.usesPosition || at(arg).usesPosition;
                e.args.push_back(arg);
            } while (accept(Tok::Comma));
        }
        leave();
        // Counted after parsing, so an error inside an argument is reported before a wrong count.
        // `concat('a')` has 1 argument against a minimum of 2 and fails at the function's name.
        const int count = int(e.args.size());
        if (count < info->minArgs || (info->maxArgs >= 0 && count > info->maxArgs))
            fail(QStringLiteral("wrong number of arguments to %1()").arg(name.text), name.offset);
        expect(Tok::RParen, "')'");
        return add(std::move(e));
    }

    // Both are references to objects of the caller, which must outlive the Parser.
    std::vector<Token>& mTokens;
    Compiled& mOut;
    std::size_t mPos = 0;
    int mDepth = 0;
    // Comparison levels now included in mDepth that unwind() has yet to give back.
    int mChain = 0;
};

} // namespace

// On failure error and errorOffset are set and compiled is left untouched; on success compiled is
// set. A Failure doesn't get out of here.
CompileResult compile(const QString& expression)
{
    CompileResult result;
    std::vector<Token> tokens;
    Lexer lexer(expression);
    if (!lexer.run(tokens, result.error, result.errorOffset))
        return result;
    // Not make_shared: its tag would be one more symbol the library exports.
    std::shared_ptr<Compiled> compiled(new Compiled);
    Parser parser(tokens, *compiled);
    try {
        // parseTop returns the node added last for the outermost construct; evaluation has to
        // start from this index, since operands come before it in exprs.
        compiled->root = parser.parseTop();
    } catch (const Failure&) {
        result.error = parser.error;
        result.errorOffset = parser.errorOffset;
        return result;
    }
    // Handed over only now that parsing is complete; on the error path above the half-built tree
    // is freed with the local pointer.
    result.compiled = std::move(compiled);
    return result;
}

} // namespace OrnXPath
