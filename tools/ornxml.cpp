// SPDX-License-Identifier: MIT
// ornxml: reads XML documents with the OrnXml library and shows what it built.

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <ornxml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNotWellFormed = 1;
constexpr int kExitNothingSelected = 1;
// A usage error, an input that cannot be read, or output that cannot be written.
constexpr int kExitFailure = 2;

constexpr int kShownCharacters = 60;
constexpr int kMaxIndentDepth = 40;

const char kUsage[] =
    "Usage: ornxml COMMAND [OPTION...] FILE [SEARCH...]\n"
    "       ornxml set [--attribute NAME] [-o OUT] FILE SEARCH VALUE...\n"
    "Reads XML documents with the OrnXml library and shows what it built.\n"
    "\n"
    "Commands:\n"
    "  cat FILE              write the document back as the library writes it\n"
    "  check FILE...         report each file that is not a well-formed document,\n"
    "                        read by the parser alone, in constant memory\n"
    "  tree FILE             show the tree, one line a node; texts are quoted, with\n"
    "                        \\n \\t \\r \\\\ \\\" escaped and long ones shortened; with\n"
    "                        --comments also <!-- \"TEXT\" --> for a comment and\n"
    "                        <?TARGET \"DATA\"?> for a processing instruction\n"
    "  get FILE SEARCH...    print the text of the node that each search selects,\n"
    "                        one line a search, an empty one when it selects nothing\n"
    "                        (standard error then names the search). A search is a\n"
    "                        dotted path of element names, the first that of the\n"
    "                        document element, each with optional conditions on\n"
    "                        attributes, as in 'app.paths.data' or\n"
    "                        'app.fonts.font(size=10;style=bold)'. At each step the\n"
    "                        platform=\"win32\" variant of an element is preferred,\n"
    "                        else the one without a platform; one marked for another\n"
    "                        platform is never selected. A condition is KEY=VALUE,\n"
    "                        KEY of letters, digits, '_', '-' and ':'; anything else\n"
    "                        between the ';' is ignored, with a warning\n"
    "  set FILE SEARCH VALUE [SEARCH VALUE]...\n"
    "                        set the text of the element that each search selects,\n"
    "                        as get selects it, to VALUE (one text in place of the\n"
    "                        texts it holds; an element that holds elements is\n"
    "                        refused), or with --attribute its attribute NAME; then\n"
    "                        save the file in place, or to OUT ('-': standard\n"
    "                        output), changing only what was set: everything else\n"
    "                        keeps its bytes, as cat --preserve writes it. When a\n"
    "                        search selects nothing, nothing is written\n"
    "  xpath FILE EXPRESSION...\n"
    "                        print the values of each XPath 1.0 expression, one a\n"
    "                        line: the string-value of each node it selects, in\n"
    "                        document order (attribute values too), or its one\n"
    "                        string, number or boolean. Comments and processing\n"
    "                        instructions are part of the tree. An expression that\n"
    "                        selects nothing is named on standard error\n"
    "\n"
    "Options:\n"
    "  --attribute NAME      set: set the attribute NAME instead of the text\n"
    "  --comments            cat, tree: keep comments and processing instructions\n"
    "  --indent N            cat: write each child element on a line of its own,\n"
    "                        N spaces further in, where an element holds only\n"
    "                        elements and white space; other text is left as it\n"
    "                        is; 0 writes what cat writes without the option\n"
    "  -o, --output OUT      set: write to OUT instead of FILE, which is needed\n"
    "                        when FILE is '-'\n"
    "  --partial             get, tree, xpath: use the tree read up to an error\n"
    "  --preserve            cat: write the document as it was read, byte for byte:\n"
    "                        declaration, document type declaration, references,\n"
    "                        CDATA sections, attribute order and quotes, spacing\n"
    "                        and encoding (implies --comments)\n"
    "  --utf8                read each document as UTF-8, whatever encoding it\n"
    "                        declares, as the library reads by default\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the versions of ornxml, Expat and Qt and exit\n"
    "\n"
    "FILE may be '-' for standard input; any other name is opened by its bytes,\n"
    "whatever their encoding. Input is read as it arrives (set and cat --preserve\n"
    "read it whole first), and no further than its first error. A document is\n"
    "decoded as its byte-order mark or its declaration says (UTF-8 without\n"
    "either), unless --utf8 is given; output is always UTF-8.\n"
    "A document that is not well-formed is reported on standard error as\n"
    "FILE:LINE:COLUMN: MESSAGE, lines and columns counting from 1. No external\n"
    "document type definition or entity is ever loaded: references to entities\n"
    "declared in one are left out, and standard error names them in a line\n"
    "'FILE: warning: entity references left out (the entities are not loaded):\n"
    "NAME, ...', a warning only. Only set writes to a file: it replaces it whole, so\n"
    "that it holds either its old content or the new one.\n"
    "\n"
    "Exit status: 0 success; 1 a document is not well-formed, or a search or an\n"
    "expression selected nothing; 2 a usage error, an expression that is not XPath\n"
    "(standard error gives its offset, from 0), an input that cannot be read, failed\n"
    "output, a set that is refused or cannot be saved, or running out of memory.\n";

void printError(const QByteArray& message)
{
    const QByteArray line = "ornxml: " + message + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

int usageError(const QByteArray& message)
{
    printError(message + " (see 'ornxml --help')");
    return kExitFailure;
}

// Standard output, checked at every write: a failed write is reported once, and
// the exit code says the output is incomplete. The library's writer goes on after a
// failed write, and QFile clears its error at the next write into its buffer, so every
// write goes through this device, which keeps the message of the first failure.
class Output : public QIODevice
{
public:
    Output()
    {
        if (mFile.open(1, QIODevice::WriteOnly))
            open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        else
            mError = mFile.errorString();
    }

    bool ok() const { return mError.isNull(); }
    void write(const QByteArray& bytes)
    {
        if (ok())
            QIODevice::write(bytes);
    }
    void write(TOrnXmlNode& node, int indent)
    {
        if (ok() && !node.write(*this, indent) && ok())
            mError = QStringLiteral("the tree cannot be written as XML");
    }
    bool finish()
    {
        if (ok() && !mFile.flush())
            mError = mFile.errorString();
        if (!ok())
            printError("cannot write to standard output: " + mError.toUtf8());
        return ok();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (!ok())
            return -1;
        const qint64 written = mFile.write(data, size);
        if (written != size)
            mError = mFile.errorString();
        return written;
    }

private:
    QFile mFile;
    QString mError;
};

struct Input
{
    explicit Input(const QByteArray& argument)
        : name(argument), label(argument == "-" ? QByteArray("<stdin>") : argument)
    {}
    bool isStdin() const { return name == "-"; }

    QByteArray name;  // the argument's bytes, which are the file's name as the system has it
    QByteArray label; // for messages
};

// How much of the library reads the input: the whole reader, building the tree, or its
// parser alone, which answers whether the document is well-formed in constant memory.
enum class Reading { Tree, WellFormedness };

enum class Outcome { WellFormed, NotWellFormed, Unreadable };

int exitCodeFor(Outcome outcome)
{
    switch (outcome) {
    case Outcome::WellFormed:
        return kExitOk;
    case Outcome::NotWellFormed:
        return kExitNotWellFormed;
    case Outcome::Unreadable:
        break;
    }
    return kExitFailure;
}

Outcome cannotRead(const Input& input, const QFile& file)
{
    const QByteArray what =
        input.isStdin() ? QByteArray("standard input") : "'" + input.label + "'";
    printError("cannot read " + what + ": " + file.errorString().toUtf8());
    return Outcome::Unreadable;
}

// Opens the file by the argument's own bytes: a name the shell gives need not be text in
// any encoding, and QFile, which takes names as text, would lose the bytes that are not.
bool openInput(const Input& input, QFile& file)
{
    if (input.isStdin()) {
        if (file.open(0, QIODevice::ReadOnly))
            return true;
        cannotRead(input, file);
        return false;
    }
    const int fd = ::open(input.name.constData(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    // A directory opens for reading; only its first read would fail.
    struct stat status;
    if (error == 0 && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        error = EISDIR;
    }
    if (error != 0) {
        printError("cannot open '" + input.label + "': " + QByteArray(std::strerror(error)));
        return false;
    }
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    cannotRead(input, file);
    return false;
}

// A well-formed document may still have lost text: the library loads no entity declared
// outside it, and leaves out the references to one. Said for each input, so that a
// document that reads as complete but is not does not pass unnoticed.
void warnAboutSkippedEntities(const Input& input, const TOrnXmlDocument& document)
{
    const QStringList names = document.skippedEntities();
    if (names.isEmpty())
        return;
    const QByteArray warning = input.label
                               + ": warning: entity references left out (the entities are "
                                 "not loaded): "
                               + names.join(QLatin1String(", ")).toUtf8() + '\n';
    std::fwrite(warning.constData(), 1, size_t(warning.size()), stderr);
}

// Reads the input into \a document with \a options, or only checks it; a parse error is
// reported as FILE:LINE:COLUMN.
Outcome readInput(const Input& input, TOrnXmlNode::ReadOptions options, TOrnXmlDocument& document,
                  Reading reading = Reading::Tree)
{
    QFile file;
    if (!openInput(input, file))
        return Outcome::Unreadable;

    // Streamed through the library, pipes and devices too: the input is never held
    // whole, and an endless one such as /dev/zero ends at its first parse error.
    const bool wellFormed =
        reading == Reading::Tree ? document.load(file, options) : document.check(file, options);
    warnAboutSkippedEntities(input, document);
    if (file.error() != QFileDevice::NoError)
        return cannotRead(input, file);
    if (wellFormed)
        return Outcome::WellFormed;
    // The library's text when it ran out of memory, and Expat's own: no position in
    // the document is to blame, and the input is no less well-formed for it.
    const QString message = document.errorString();
    if (message == QLatin1String("out of memory")) {
        const QByteArray what =
            input.isStdin() ? QByteArray("standard input") : "'" + input.label + "'";
        printError("cannot read " + what + ": out of memory");
        return Outcome::Unreadable;
    }

    // Lines and columns count from 1, as editors and compilers count them. An error
    // without a position (line 0) keeps the shape of the report, at column 1.
    const QByteArray report = input.label + ':' + QByteArray::number(document.errorLine()) + ':'
                              + QByteArray::number(std::max(document.errorColumn(), 1)) + ": "
                              + message.toUtf8() + '\n';
    std::fwrite(report.constData(), 1, size_t(report.size()), stderr);
    return Outcome::NotWellFormed;
}

QByteArray quoted(const QString& text)
{
    // Counted and cut in characters, so a pair of surrogates is never split.
    qsizetype characters = 0;
    qsizetype cut = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate())
            continue;
        if (characters == kShownCharacters)
            cut = i;
        ++characters;
    }

    const QString shown = cut < 0 ? text : text.left(cut);
    QString escaped;
    for (const QChar c : shown) {
        switch (c.unicode()) {
        case u'\\':
            escaped += QLatin1String("\\\\");
            break;
        case u'"':
            escaped += QLatin1String("\\\"");
            break;
        case u'\n':
            escaped += QLatin1String("\\n");
            break;
        case u'\t':
            escaped += QLatin1String("\\t");
            break;
        case u'\r':
            escaped += QLatin1String("\\r");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                escaped += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }

    QByteArray result = '"' + escaped.toUtf8() + '"';
    if (cut >= 0)
        result += "... (" + QByteArray::number(characters) + " characters)";
    return result;
}

QByteArray outlineLine(const TOrnXmlNode* node)
{
    if (const auto* element = dynamic_cast<const TOrnXmlElement*>(node)) {
        QByteArray line = element->name().toUtf8();
        const QMap<QString, QString>& attributes = element->attributes();
        for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
            line += ' ' + it.key().toUtf8() + '=' + quoted(it.value());
        return line;
    }
    if (const auto* data = dynamic_cast<const TOrnXmlData*>(node))
        return quoted(data->data());
    // Marked as in XML, which no element name or quoted text begins like.
    if (const auto* comment = dynamic_cast<const TOrnXmlComment*>(node))
        return "<!-- " + quoted(comment->text()) + " -->";
    if (const auto* pi = dynamic_cast<const TOrnXmlProcessingInstruction*>(node)) {
        QByteArray line = "<?" + pi->target().toUtf8();
        if (!pi->instruction().isEmpty())
            line += ' ' + quoted(pi->instruction());
        return line + "?>";
    }
    return QByteArrayLiteral("(node)");
}

// Iterative, like the library's own walks: a document may be nested far deeper than
// the stack allows. Past kMaxIndentDepth the indent stops growing, so that such a
// document does not give an output quadratic in its depth; the depth is shown instead.
void writeOutline(const TOrnXmlNode& document, Output& out)
{
    std::vector<std::pair<const TOrnXmlNode*, int>> pending;
    const auto pushChildren = [&pending](const TOrnXmlNode& node, int depth) {
        const QList<TOrnXmlNode*> children = node.childNodes();
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            pending.emplace_back(*it, depth);
    };

    pushChildren(document, 0);
    while (!pending.empty() && out.ok()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        QByteArray line(2 * std::min(depth, kMaxIndentDepth), ' ');
        if (depth > kMaxIndentDepth)
            line += '[' + QByteArray::number(depth) + "] ";
        line += outlineLine(node);
        line += '\n';
        out.write(line);
        pushChildren(*node, depth + 1);
    }
}

int runCat(const Input& input, TOrnXmlNode::ReadOptions options, int indent, Output& out)
{
    TOrnXmlDocument document;
    const Outcome outcome = readInput(input, options, document);
    if (outcome != Outcome::WellFormed)
        return exitCodeFor(outcome);
    out.write(document, indent);
    return out.finish() ? kExitOk : kExitFailure;
}

// The document as the loss-free save writes it.
int runCatPreserved(const Input& input, TOrnXmlNode::ReadOptions options, Output& out)
{
    TOrnXmlDocument document;
    const Outcome outcome = readInput(input, options | TOrnXmlNode::PreserveFormatting, document);
    if (outcome != Outcome::WellFormed)
        return exitCodeFor(outcome);
    QString error;
    const QByteArray bytes = document.toByteArray(&error);
    if (!error.isNull()) {
        printError("cannot write '" + input.label + "': " + error.toUtf8());
        return kExitFailure;
    }
    out.write(bytes);
    return out.finish() ? kExitOk : kExitFailure;
}

int runCheck(const QList<QByteArray>& files, TOrnXmlNode::ReadOptions options)
{
    int status = kExitOk;
    for (const QByteArray& file : files) {
        TOrnXmlDocument document;
        const Outcome outcome = readInput(Input(file), options, document, Reading::WellFormedness);
        status = std::max(status, exitCodeFor(outcome));
    }
    return status;
}

int runTree(const Input& input, TOrnXmlNode::ReadOptions options, bool partial, Output& out)
{
    TOrnXmlDocument document;
    const Outcome outcome = readInput(input, options, document);
    if (outcome == Outcome::Unreadable || (outcome == Outcome::NotWellFormed && !partial))
        return exitCodeFor(outcome);
    writeOutline(document, out);
    return out.finish() ? exitCodeFor(outcome) : kExitFailure;
}

// A segment of a search: a name of letters, digits, '_' and '-' directly followed by
// conditions in parentheses, the first occurrence anywhere in the segment; without one
// the whole segment is the name. This is the library's own rule for its segments, which
// must agree with it; Unicode properties make \w class letters and digits beyond ASCII
// there too. PCRE matches nothing in a text with a lone surrogate, but none reaches
// this pattern: searches come from QString::fromUtf8, which gives U+FFFD for every
// sequence that is not UTF-8, encoded surrogates included.
const QRegularExpression& segmentPattern()
{
    static const QRegularExpression pattern(QStringLiteral("([-_\\w]+)\\(([^)]+)\\)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// A segment of a search cut as the library cuts it: a name, then the text of its
// conditions, if any.
std::pair<QString, QString> cutSegment(const QString& segment)
{
    const QRegularExpressionMatch match = segmentPattern().match(segment);
    if (match.hasMatch())
        return {match.captured(1), match.captured(2)};
    return {segment, QString()};
}

// A piece of a condition text that the filter drops instead of testing: the filter
// reads it into no condition at all.
void warnAboutDroppedPieces(const QByteArray& search, const QStringList& segments)
{
    for (const QString& segment : segments) {
        for (const QString& piece : TOrnDomFilter::invalidPieces(cutSegment(segment).second))
            printError("warning: search '" + search + "' ignores '" + piece.toUtf8()
                       + "': not a condition KEY=VALUE");
    }
}

// The library's selection takes every child of the document node for the first
// segment, whatever its name; here the first segment names the document element and
// its conditions apply to it, with the same platform rule as every later step.
TOrnXmlNode* select(TOrnXmlDocument& document, const QStringList& segments)
{
    TOrnXmlNode* root = document.documentElement();
    if (root->isNull() || segments.isEmpty())
        return &TOrnXmlNode::null;

    const auto [name, conditions] = cutSegment(segments.first());
    TOrnDomFilter filter(conditions);
    const QString platform = root->attribute(QStringLiteral("platform"));
    const bool otherPlatform = !platform.isEmpty() && platform != QLatin1String("win32");
    if (root->name() != name || !filter.match(root) || otherPlatform)
        return &TOrnXmlNode::null;
    if (segments.size() == 1)
        return root;
    return root->platformChild(segments.mid(1).join(QLatin1Char('.')));
}

int runGet(const Input& input, const QList<QByteArray>& searches, TOrnXmlNode::ReadOptions options,
           bool partial, Output& out)
{
    TOrnXmlDocument document;
    const Outcome outcome = readInput(input, options, document);
    if (outcome == Outcome::Unreadable || (outcome == Outcome::NotWellFormed && !partial))
        return exitCodeFor(outcome);
    int status = exitCodeFor(outcome);
    for (const QByteArray& search : searches) {
        // Split as the library splits a search, so that the segments are its own.
        const QStringList segments =
            QString::fromUtf8(search).split(QLatin1Char('.'), Qt::SkipEmptyParts);
        warnAboutDroppedPieces(search, segments);
        TOrnXmlNode* selected = select(document, segments);
        // A line for every search, so that each answer stays on the line of its search.
        if (selected->isNull()) {
            printError("search '" + search + "' selected nothing");
            status = kExitNothingSelected;
            out.write(QByteArray("\n"));
        } else {
            out.write(selected->data().toUtf8() + '\n');
        }
    }
    return out.finish() ? status : kExitFailure;
}

// One text in place of the element's texts: the first keeps its place (and so the
// bytes around it), the others go. Comments and instructions stay where they are.
bool setText(TOrnXmlElement* element, const QString& value)
{
    TOrnXmlData* first = nullptr;
    for (TOrnXmlNode* child : element->childNodes()) {
        if (child->type() == TOrnXmlNode::ElementNode)
            return false;
    }
    for (TOrnXmlNode* child : element->childNodes()) {
        TOrnXmlData* data = child->toData();
        if (!data)
            continue;
        if (!first) {
            first = data;
            data->setText(value);
        } else if (element->removeChild(data)) {
            data->destroyChildren();
            delete data;
        }
    }
    if (!first)
        element->appendChild(new TOrnXmlData(nullptr, value));
    return true;
}

// Every search is applied before anything is written: one that selects nothing leaves
// the file as it was.
int runSet(const Input& input, const QList<QByteArray>& pairs, const QString& attribute,
           const QByteArray& output)
{
    TOrnXmlDocument document;
    const Outcome outcome = readInput(input, TOrnXmlNode::PreserveFormatting, document);
    if (outcome != Outcome::WellFormed)
        return exitCodeFor(outcome);
    int status = kExitOk;
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        const QByteArray& search = pairs.at(i);
        const QStringList segments =
            QString::fromUtf8(search).split(QLatin1Char('.'), Qt::SkipEmptyParts);
        warnAboutDroppedPieces(search, segments);
        TOrnXmlElement* element = select(document, segments)->toElement();
        if (!element) {
            printError("search '" + search + "' selected nothing");
            status = kExitNothingSelected;
            continue;
        }
        const QString value = QString::fromUtf8(pairs.at(i + 1));
        if (!attribute.isNull()) {
            element->setAttribute(attribute, value);
        } else if (!setText(element, value)) {
            printError("search '" + search
                       + "' selected an element that holds elements: "
                         "its text is not set");
            return kExitFailure;
        }
    }
    if (status != kExitOk)
        return status;
    if (output == "-") {
        Output out;
        QString error;
        const QByteArray bytes = document.toByteArray(&error);
        if (!error.isNull()) {
            printError("cannot write standard output: " + error.toUtf8());
            return kExitFailure;
        }
        out.write(bytes);
        return out.finish() ? kExitOk : kExitFailure;
    }
    const QByteArray target = output.isNull() ? input.name : output;
    if (!document.save(QFile::decodeName(target))) {
        printError("cannot write '" + target + "': " + document.errorString().toUtf8());
        return kExitFailure;
    }
    return kExitOk;
}

// Every expression is compiled before the document is read, so that a mistyped one
// costs no read.
int runXPath(const Input& input, const QList<QByteArray>& expressions,
             TOrnXmlNode::ReadOptions options, bool partial, Output& out)
{
    QList<TOrnXmlXPath> compiled;
    bool invalid = false;
    for (const QByteArray& expression : expressions) {
        compiled.append(TOrnXmlXPath(QString::fromUtf8(expression)));
        if (!compiled.last().isValid()) {
            printError("expression '" + expression + "' at offset "
                       + QByteArray::number(compiled.last().errorOffset()) + ": "
                       + compiled.last().errorString().toUtf8());
            invalid = true;
        }
    }
    if (invalid)
        return kExitFailure;
    TOrnXmlDocument document;
    const Outcome outcome = readInput(input, options, document);
    if (outcome == Outcome::Unreadable || (outcome == Outcome::NotWellFormed && !partial))
        return exitCodeFor(outcome);
    int status = exitCodeFor(outcome);
    for (qsizetype i = 0; i < compiled.size(); ++i) {
        const QStringList values = compiled.at(i).selectValues(&document);
        if (values.isEmpty()) {
            printError("expression '" + expressions.at(i) + "' selected nothing");
            status = kExitNothingSelected;
        }
        for (const QString& value : values)
            out.write(value.toUtf8() + '\n');
    }
    return out.finish() ? status : kExitFailure;
}

int printText(const QByteArray& text)
{
    Output out;
    out.write(text);
    return out.finish() ? kExitOk : kExitFailure;
}

QByteArray versionText()
{
    return "ornxml " ORNXML_VERSION_STR " (" + QByteArray(XML_ExpatVersion()) + ", Qt "
           + QByteArray(qVersion()) + ")\n";
}

// The parser's own help and version options are not used: they come with process(),
// which prints the parser's texts and exits with its own codes.
struct Options
{
    QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{QStringList{QStringLiteral("V"), QStringLiteral("version")}};
    QCommandLineOption partial{QStringLiteral("partial")};
    QCommandLineOption utf8{QStringLiteral("utf8")};
    QCommandLineOption comments{QStringLiteral("comments")};
    QCommandLineOption indent{QStringLiteral("indent"), QString(), QStringLiteral("N")};
    QCommandLineOption preserve{QStringLiteral("preserve")};
    QCommandLineOption attribute{QStringLiteral("attribute"), QString(), QStringLiteral("NAME")};
    QCommandLineOption output{QStringList{QStringLiteral("o"), QStringLiteral("output")}, QString(),
                              QStringLiteral("OUT")};
};

bool parse(const Options& options, const QStringList& arguments, QCommandLineParser* parser)
{
    parser->addOptions({options.help, options.version, options.partial, options.utf8,
                        options.comments, options.indent, options.preserve, options.attribute,
                        options.output});
    return parser->parse(arguments);
}

// Help or version, whichever was given first, or -1 for neither.
int helpOrVersion(const Options& options, const QCommandLineParser& parser)
{
    for (const QString& name : parser.optionNames()) {
        if (options.help.names().contains(name))
            return printText(QByteArray(kUsage));
        if (options.version.names().contains(name))
            return printText(versionText());
    }
    return -1;
}

// parse() refuses the arguments as a whole, with a text of its own that names an option
// without its dashes. The message names the argument as given instead, and an earlier
// --help or --version still wins over it: so the options are offered to the parser one
// at a time (--indent with the argument after it, its value), in order, up to the first
// that it refuses alone.
int refused(const Options& options, const QStringList& arguments, const QString& parserError)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--"))
            break;
        QStringList single{arguments.first(), arguments.at(i)};
        if (arguments.at(i) == QLatin1String("--indent")) {
            if (i + 1 == arguments.size())
                return usageError("option '--indent' needs a number");
            single.append(arguments.at(++i));
        }
        for (const char* valued : {"--attribute", "-o", "--output"}) {
            if (arguments.at(i) != QLatin1String(valued))
                continue;
            if (i + 1 == arguments.size())
                return usageError("option '" + QByteArray(valued) + "' needs a value");
            single.append(arguments.at(++i));
        }
        QCommandLineParser parser;
        if (!parse(options, single, &parser))
            return usageError("unknown option '" + arguments.at(i).toLatin1() + "'");
        const int status = helpOrVersion(options, parser);
        if (status >= 0)
            return status;
    }
    // Every option is accepted alone, or with its value; kept should the parser ever
    // refuse a whole for another reason.
    return usageError(parserError.toUtf8());
}

// Digits only: toInt() would also take a sign and surrounding blanks.
bool parseIndent(const QString& value, int* indent)
{
    const bool digits = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool ok = false;
    *indent = digits ? value.toInt(&ok) : 0;
    return ok;
}

int run(int argc, char** argv)
{
    // The parser sees each argument's bytes as Latin-1 characters: the option names are
    // ASCII, and every other argument comes back as exactly the bytes given, for the
    // messages that quote it, as a file name (opened by those bytes) and as a search
    // (UTF-8).
    QStringList given;
    for (int i = 0; i < argc; ++i)
        given.append(QString::fromLatin1(argv[i]));
    // Beyond the spellings listed in the help, the parser takes the short names bundled
    // ("-hV") and a short name after two dashes ("--h").
    const Options options;
    QCommandLineParser parser;
    if (!parse(options, given, &parser))
        return refused(options, given, parser.errorText());
    const int status = helpOrVersion(options, parser);
    if (status >= 0)
        return status;
    const bool partial = parser.isSet(options.partial);
    const bool comments = parser.isSet(options.comments);
    const bool indented = parser.isSet(options.indent);
    TOrnXmlNode::ReadOptions readOptions = TOrnXmlNode::DefaultRead;
    if (!parser.isSet(options.utf8))
        readOptions |= TOrnXmlNode::DecodeDeclaredEncoding;
    if (comments)
        readOptions |= TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions;
    QList<QByteArray> arguments;
    for (const QString& argument : parser.positionalArguments())
        arguments.append(argument.toLatin1());

    if (arguments.isEmpty())
        return usageError("no command given");
    const QByteArray command = arguments.takeFirst();
    const bool known = command == "cat" || command == "check" || command == "tree"
                       || command == "get" || command == "xpath" || command == "set";
    if (!known)
        return usageError("unknown command '" + command + "'");
    if (partial && command != "get" && command != "tree" && command != "xpath")
        return usageError("option '--partial' applies to get, tree and xpath only");
    // Only cat and tree show comments; get's texts and check's verdict are the same
    // with them or without.
    if (comments && command != "cat" && command != "tree")
        return usageError("option '--comments' applies to cat and tree only");
    if (indented && command != "cat")
        return usageError("option '--indent' applies to cat only");
    const bool preserve = parser.isSet(options.preserve);
    if (preserve && command != "cat")
        return usageError("option '--preserve' applies to cat only");
    if (preserve && indented)
        return usageError("options '--preserve' and '--indent' exclude each other");
    if ((parser.isSet(options.attribute) || parser.isSet(options.output)) && command != "set")
        return usageError("options '--attribute' and '--output' apply to set only");
    if (parser.isSet(options.utf8) && (preserve || command == "set"))
        return usageError("option '--utf8' does not apply to set and cat --preserve, which "
                          "keep the document's own encoding");
    // Each --indent is checked, and the last one counts.
    int indent = 0;
    for (const QString& value : parser.values(options.indent))
        if (!parseIndent(value, &indent))
            return usageError("option '--indent' takes a number from 0 to "
                              + QByteArray::number(INT_MAX) + ", not '" + value.toLatin1() + "'");

    if (command == "check") {
        if (arguments.isEmpty())
            return usageError("check needs at least one FILE");
        return runCheck(arguments, readOptions);
    }
    if (command == "get") {
        if (arguments.size() < 2)
            return usageError("get needs a FILE and at least one SEARCH");
        const Input input(arguments.takeFirst());
        Output out;
        return runGet(input, arguments, readOptions, partial, out);
    }
    if (command == "set") {
        if (arguments.size() < 3 || arguments.size() % 2 == 0)
            return usageError("set needs a FILE and pairs of SEARCH and VALUE");
        const Input input(arguments.takeFirst());
        const QString attribute =
            parser.isSet(options.attribute)
                ? QString::fromUtf8(parser.value(options.attribute).toLatin1())
                : QString();
        if (parser.isSet(options.attribute) && attribute.isEmpty())
            return usageError("option '--attribute' needs a name");
        const QByteArray output =
            parser.isSet(options.output) ? parser.value(options.output).toLatin1() : QByteArray();
        if (input.isStdin() && output.isNull())
            return usageError("set needs '-o OUT' to read standard input");
        return runSet(input, arguments, attribute, output);
    }
    if (command == "xpath") {
        if (arguments.size() < 2)
            return usageError("xpath needs a FILE and at least one EXPRESSION");
        const Input input(arguments.takeFirst());
        Output out;
        return runXPath(input, arguments,
                        readOptions | TOrnXmlNode::KeepComments
                            | TOrnXmlNode::KeepProcessingInstructions,
                        partial, out);
    }
    if (arguments.size() != 1)
        return usageError(command + (arguments.isEmpty() ? " needs a FILE" : " takes one FILE"));
    Output out;
    if (command == "cat" && preserve)
        return runCatPreserved(Input(arguments.first()), readOptions, out);
    if (command == "cat")
        return runCat(Input(arguments.first()), readOptions, indent, out);
    return runTree(Input(arguments.first()), readOptions, partial, out);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reports an allocation that fails by throwing std::bad_alloc too. The text is
    // fixed, so that reporting it needs no memory.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("ornxml: out of memory\n", stderr);
        return kExitFailure;
    }
}
