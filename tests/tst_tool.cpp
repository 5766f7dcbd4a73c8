// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <ornxml.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testutil.h"

// Runs the ornxml command-line tool as a child process and compares its standard error, exit code
// and standard output with expected values. A slot ending in _data fills a table, and its partner
// fetches one row at a time, usually writes a fixture into the shared temporary directory, starts
// the tool through one of the run helpers and hands the resulting ToolRun to compareRun(). A
// failed check inside a helper ends that helper only, so callers ask QTest::currentTestFailed()
// before they go on. The same executable has a second role: started with two environment variables
// set, it measures the memory of a script and runs no test.
extern char** environ;

namespace {

const QString kTool = QStringLiteral(ORNXML_TOOL_PATH);
// The macro must expand to a quoted string, as it is joined with the literal after it. Many rows
// of get_data() and xpath_data() expect values held in this document, such as the font sizes 10,
// 10, 12 and 14, so a change to the sample must be followed there.
const QString kSample = QStringLiteral(ORNXML_EXAMPLES_DIR "/config.xml");

// What one run of the tool gave. The helpers fill it only once the process has ended normally;
// after an earlier failure it keeps what it held before, so it says nothing about that run unless
// QTest::currentTestFailed() is false.
struct ToolRun
{
    // An exit code read from a finished process lies between 0 and 255 here, so -1 can only mean
    // that no run has been recorded.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Compares the run's standard error, exit code and standard output, in that order: the
// message says most about a difference.
void compareRun(const ToolRun& run, const QByteArray& err, int exitCode, const QByteArray& out)
{
    // QCOMPARE returns from this function at the first difference, so one call reports at most one
    // of the three, and the caller learns of it from QTest::currentTestFailed().
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, out);
}

// Runs the tool in \a dir with \a input on its standard input, a pipe. The input is
// sent \a delayMs after the start, so that a reader that takes an empty pipe for
// the end of its input is caught.
void runTool(const QString& dir, const QStringList& arguments, ToolRun* run,
             const QByteArray& input = QByteArray(), int delayMs = 0,
             const QString& stdoutFile = QString())
{
    QProcess process;
    // Fixtures are named relative to this directory, so the tool's messages start with a short
    // fixed name such as "cat.xml:1:10:" and can be compared whole, whatever the temporary
    // directory is called.
    process.setWorkingDirectory(dir);
    // With a file set, the output goes there and not to this process, so run->out ends up empty.
    // outputError() uses this to make the tool write to a device that takes nothing.
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile);
    process.start(kTool, arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    // The cast to an unsigned type is reached only for a positive delay; a negative one would turn
    // into a very long sleep.
    if (delayMs > 0)
        QThread::msleep(static_cast<unsigned long>(delayMs));
    // QProcess keeps the input in its own buffer and sends it while waitForFinished() runs, so
    // input larger than a pipe holds does not block here. Closing the channel takes effect after
    // the buffered bytes are sent, and gives the tool its end of input; a tool reading "-" would
    // otherwise wait for more until the time limit.
    process.write(input);
    process.closeWriteChannel();
    // The wait also collects both output channels, so a tool that prints much is not held up by a
    // full pipe. If the time runs out, the check returns and the QProcess destructor kills the
    // child.
    QVERIFY2(process.waitForFinished(60000), "the tool did not finish");
    // The exit code means something only after a normal exit. A tool that crashed fails here,
    // before its code could be taken for a result.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    run->exitCode = process.exitCode();
    run->out = process.readAllStandardOutput();
    run->err = process.readAllStandardError();
}

// Runs \a script with sh in \a dir. The script calls the tool as "tool", which stops
// it after 15 s, so that a tool that never ends fails the test instead of hanging it
// and leaves no process behind.
void runScript(const QString& dir, const QString& script, ToolRun* run)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The path reaches the script through the environment and is quoted there, so a build
    // directory with blanks or quotes in its name needs no escaping in the script text.
    environment.insert(QStringLiteral("ORNXML_TOOL"), kTool);
    process.setProcessEnvironment(environment);
    // "$@" passes each argument on unchanged, an empty one included, which the row with an empty
    // file name needs. A tool stopped by the KILL signal makes timeout return 137 (128 + 9), a
    // code that no row expects, so a hang shows up as a wrong exit code.
    const QString prelude =
        QStringLiteral("tool() { timeout -s KILL 15 \"$ORNXML_TOOL\" \"$@\"; }\n");
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), prelude + script});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    // The shell gets an empty standard input. Scripts that feed the tool do so with a pipe or a
    // redirection of their own.
    process.closeWriteChannel();
    // The limit is longer than the 15 s given to one call of the tool, so a hanging tool is
    // stopped inside the script first and its message and code can still be compared.
    QVERIFY2(process.waitForFinished(60000), "the script did not finish");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // This is the code of the script's last command. In a pipeline such as "yes | tool check -"
    // that is the tool, not the command that feeds it.
    run->exitCode = process.exitCode();
    run->out = process.readAllStandardOutput();
    run->err = process.readAllStandardError();
}

// The half of runMeasuredScript() that runs in a copy of this test, started for it:
// runs \a script with sh and writes to the file \a report the peak resident size, in
// KiB, of the largest process of it; returns the script's exit code. wait4() gives that
// of the shell and of every process that it, or one of its own, waited for. A copy
// of its own, because a spawned child shares its parent's memory until it executes a
// program, and the kernel counts the parent's peak into the child's: this copy, which
// does nothing else, is smaller than any tool run.
int measureScript(const char* script, const char* report)
{
    // posix_spawn() takes its arguments as pointers to writable characters, so the words are
    // arrays and the script is copied, with its terminating NUL: a script of 2 characters takes 3
    // bytes. The argument list itself ends with a null pointer.
    char shell[] = "sh";
    char dashC[] = "-c";
    std::vector<char> command(script, script + std::strlen(script) + 1);
    char* const argv[] = {shell, dashC, command.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn() returns the error number instead of setting errno, and 0 on success. With no
    // file actions given, the shell inherits this process's standard output and error, so what the
    // script prints reaches the QProcess that started this copy.
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0)
        return 126;
    int status = 0;
    struct rusage usage = {};
    // The script's status and usage are filled only when the call returns the shell's own process
    // id. Anything else ends with 126 and without a report, which runMeasuredScript() then notices
    // by the absent file.
    if (::wait4(pid, &status, 0, &usage) != pid)
        return 126;
    // Written after the script has ended, so the figure covers the whole of it, and the file is
    // closed before this process exits, which is when runMeasuredScript() reads it.
    FILE* file = std::fopen(report, "w");
    if (!file)
        return 126;
    std::fprintf(file, "%ld\n", usage.ru_maxrss);
    std::fclose(file);
    // Codes are passed on as a shell gives them: the script's own exit code, or 128 plus the
    // signal's number, so 137 for a shell ended by KILL.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs \a script as runScript() does, and gives in \a peakKib the most memory, in KiB,
// that any one process of it held resident. QProcess has no such figure.
void runMeasuredScript(const QString& dir, const QString& script, ToolRun* run, long* peakKib)
{
    const QString report = dir + QStringLiteral("/peak");
    // Every measured run in this directory reports to the same path. Without the removal, a run
    // that wrote no report would be credited with the figure of the run before it.
    QFile::remove(report);
    QProcess process;
    process.setWorkingDirectory(dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORNXML_TOOL"), kTool);
    // initMain() turns the started copy into the measuring process only when this variable and
    // ORNXML_MEASURE_SCRIPT are both set. The names must stay the same in both places, or the copy
    // would run the whole test again.
    environment.insert(QStringLiteral("ORNXML_MEASURE_REPORT"), report);
    // The same definition of "tool" as in runScript(), put before the script because the copy
    // hands this text to sh as it is. A change to the time limit or the quoting there belongs here
    // too.
    environment.insert(QStringLiteral("ORNXML_MEASURE_SCRIPT"),
                       QStringLiteral("tool() { timeout -s KILL 15 \"$ORNXML_TOOL\" \"$@\"; }\n")
                           + script);
    process.setProcessEnvironment(environment);
    // Starts this very executable without arguments. It does not reach its tests, as initMain()
    // runs the script and exits with the script's code, which becomes run->exitCode.
    process.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    process.closeWriteChannel();
    QVERIFY2(process.waitForFinished(60000), "the script did not finish");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    run->exitCode = process.exitCode();
    run->out = process.readAllStandardOutput();
    run->err = process.readAllStandardError();
    // A report that is absent, empty or not a number leaves ok false, and the check below fails
    // instead of letting a peak of 0 pass as a small one. trimmed() drops the line feed that
    // measureScript() writes after the number.
    QFile file(report);
    bool ok = false;
    if (file.open(QIODevice::ReadOnly))
        *peakKib = file.readAll().trimmed().toLong(&ok);
    QVERIFY2(ok, "no peak reported");
}

// Tells how this test was compiled, and the callers take the answer to hold for the tool as well.
// GCC defines the __SANITIZE_ macros; Clang answers through __has_feature, which is asked in a
// nested condition because a preprocessor without it could not parse the call on one line with the
// defined() test.
bool underSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// A cap on the address space for the scripts that feed the tool endless input, so
// that a tool which holds its input whole fails in a second instead of taking the
// machine's memory. Sanitizers reserve far more address space than any cap allows.
QString addressSpaceCap(int kibibytes)
{
    // An empty prefix leaves the script as it is, to run without a cap.
    if (underSanitizer())
        return QString();
    // The semicolon lets the script run uncapped where the shell cannot set the limit, and the
    // redirection keeps the shell's complaint out of the standard error that is compared.
    // outOfMemory() joins with "&&" instead, as its rows mean nothing without the cap.
    return QStringLiteral("ulimit -v %1 2>/dev/null; ").arg(kibibytes);
}

// Reads the document with the library inside this process and writes it again, which gives cat()
// the bytes to expect from the tool. The text returned for a failed read does not start with an
// XML declaration, so cat()'s check for one refuses it as an expected value.
QByteArray libraryWrite(const QByteArray& xml)
{
    DocumentNode doc;
    if (!readInto(doc, xml))
        return QByteArray("(not well-formed)");
    return writeToBytes(doc);
}

// Returns an empty array both for an empty file and for one that cannot be opened, so a caller
// that needs the contents has to check for that.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Gives depth elements, each inside the one before, around a single "x": nested(2) is
// "<e><e>x</e></e>". The depth must be at least 1, as 0 leaves a text without a document element.
QByteArray nested(int depth)
{
    return QByteArray("<e>").repeated(depth) + "x" + QByteArray("</e>").repeated(depth);
}

// The outline that tree prints for nested(depth): one line for each element at levels 0 to depth -
// 1, then the quoted text at level depth. nestedOutline(1) is an "e" line followed by the text
// line with two spaces before it.
QByteArray nestedOutline(int depth)
{
    QByteArray outline;
    for (int level = 0; level <= depth; ++level) {
        // Two spaces a level up to 80 at level 40. From level 41 on the indent stays at 80 and the
        // level is printed instead, so level 41 starts with 80 spaces and "[41] ".
        outline += QByteArray(2 * qMin(level, 40), ' ');
        if (level > 40)
            outline += "[" + QByteArray::number(level) + "] ";
        outline += level < depth ? "e\n" : "\"x\"\n";
    }
    return outline;
}

// The bytes of \a text in UTF-16, little-endian, after a byte-order mark.
QByteArray utf16le(const QString& text)
{
    QByteArray bytes("\xff\xfe");
    // Goes by UTF-16 code units, low byte first: U+20AC becomes AC 20 and U+00E9 becomes E9 00.
    // The high byte is wrapped in a QByteArray of one byte because adding two chars would add
    // their numbers, and because an array made by count keeps a zero byte.
    for (const QChar c : text)
        bytes += char(c.unicode() & 0xff) + QByteArray(1, char(c.unicode() >> 8));
    return bytes;
}

// The end of the message is the system's text for ENOSPC, the error with which every write to
// /dev/full fails.
const char kNoSpace[] = "ornxml: cannot write to standard output: No space left on device\n";

} // namespace

// Qt Test calls only the private slots: initTestCase() first, then each test once for every row of
// its _data slot, and cleanupTestCase() last. The fixture writers are plain private methods so
// that they are not taken for tests. One object serves the whole run, so fixtures persist from one
// test to the next.
class ToolTest : public QObject
{
    Q_OBJECT

public:
    // Called before anything of the test: in the copy of this test that
    // runMeasuredScript() starts, the script runs instead.
    static void initMain()
    {
        // QTEST_GUILESS_MAIN calls initMain() before it creates the application object and runs
        // the slots, so nothing of the test has happened yet, and the measuring copy stays small.
        const char* script = std::getenv("ORNXML_MEASURE_SCRIPT");
        const char* report = std::getenv("ORNXML_MEASURE_REPORT");
        // std::exit() does not return to main(), so the copy ends here with the script's code. In
        // a normal run the variables are not set and the tests follow.
        if (script && report)
            std::exit(measureScript(script, report));
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void cat_data();
    void cat();
    void catOptions_data();
    void catOptions();
    void check_data();
    void check();
    void checkAgreesWithLoad_data();
    void checkAgreesWithLoad();
    void checkMemory_data();
    void checkMemory();
    void skippedEntities_data();
    void skippedEntities();
    void fileNames_data();
    void fileNames();
    void tree_data();
    void tree();
    void get_data();
    void get();
    void xpath_data();
    void xpath();
    void catPreserve();
    void set_data();
    void set();
    void standardInput_data();
    void standardInput();
    void endlessInput_data();
    void endlessInput();
    void outOfMemory_data();
    void outOfMemory();
    void usageAndInputErrors_data();
    void usageAndInputErrors();
    void help_data();
    void help();
    void version_data();
    void version();
    void outputError_data();
    void outputError();

private:
    // Both writers create or replace a file in mDir. They report a failure through Qt Test and
    // return, so the caller goes on unless it asks whether the test has failed.
    void writeFixture(const QString& name, const QByteArray& bytes);
    void writeFixtureByBytes(const QByteArray& name, const QByteArray& bytes);

    // Created with the test object and removed with it. Every test shares it: the fixtures of
    // initTestCase() are read by many rows, so a test that writes its own document uses another
    // name, such as cat.xml, tree.xml or agree.xml.
    QTemporaryDir mDir;
};

void ToolTest::writeFixture(const QString& name, const QByteArray& bytes)
{
    QFile file(mDir.filePath(name));
    // Truncation matters because rows of one test reuse a name: a shorter document would otherwise
    // keep the tail of the longer one before it.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The casts make both sides one type, as QCOMPARE demands. The file is closed, and so flushed,
    // when the QFile goes out of scope at the end of this method, before the caller starts the
    // tool.
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Writes a fixture whose name is \a name's bytes, which need not be UTF-8: QFile takes
// names as text and could not create it.
void ToolTest::writeFixtureByBytes(const QByteArray& name, const QByteArray& bytes)
{
    // The directory's name is encoded as QFile would encode it, while the file's own name is
    // appended byte for byte, so 0xFF arrives in the file system as it stands.
    const QByteArray path = QFile::encodeName(mDir.path()) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QVERIFY2(fd >= 0, std::strerror(errno));
    // One call is enough for these few bytes, and a short write is caught by the comparison. That
    // comparison comes after the descriptor is closed, since it returns from the method when it
    // fails.
    const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
    QCOMPARE(written, ssize_t(bytes.size()));
}

// Makes the fixtures that the rows refer to by name. When a check fails here, Qt Test runs none of
// the tests, so a tool that was not built gives one failure naming its path instead of one for
// each row.
void ToolTest::initTestCase()
{
    QVERIFY(mDir.isValid());
    QVERIFY2(QFile::exists(kTool), qPrintable(kTool));
    writeFixture(QStringLiteral("good.xml"), "<a>ok</a>");
    writeFixture(QStringLiteral("bad.xml"), "<a><b>t</a>");
    writeFixture(QStringLiteral("empty.xml"), "");
    // This literal and the one below hold NUL bytes. QByteArrayLiteral takes the length from the
    // literal itself; a conversion from a C string would stop at the first NUL, which would leave
    // nul.bin empty.
    writeFixture(QStringLiteral("binary.png"), QByteArrayLiteral("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"));
    writeFixture(QStringLiteral("nul.bin"), QByteArrayLiteral("\0\1\2\3"));
    writeFixture(QStringLiteral("lines.xml"), "<a>\n  <b>\n  </c>\n</a>");
    // Each letter takes two bytes in UTF-8, so a column counted in bytes differs from one counted
    // in characters. The row in check_data() expects column 7 for the end tag's name, where a
    // count of bytes would give 9.
    writeFixture(QStringLiteral("umlauts.xml"), "<\xc3\xa4>\xc3\xb6</\xc3\xbc>");
    writeFixture(QStringLiteral("prolog-only.xml"), "<?xml version='1.0'?>\n<!-- none -->\n");
    writeFixture(QStringLiteral("unclosed.xml"), "<a>\n<b>");
    writeFixture(QStringLiteral("two-roots.xml"), "<a/><b/>");
    writeFixture(QStringLiteral("bad-utf8.xml"), "<a>\xff</a>");
    // The literal is cut after \x9f because a hexadecimal escape goes on as long as hexadecimal
    // digits follow, and the next letter, "e", is one. Other literals here with this name are cut
    // for the same reason.
    writeFixture(QStringLiteral("names.xml"), "<config><gr\xc3\xb6\xc3\x9f"
                                              "e>gro\xc3\x9f</gr\xc3\xb6\xc3\x9f"
                                              "e></config>");
    writeFixture(QStringLiteral("locked.xml"), "<a/>");
    // With no permission bits set, opening the file fails for an ordinary user. For a user whom
    // permissions do not bind it still opens, which usageAndInputErrors() finds out before it
    // relies on the error.
    QVERIFY(QFile::setPermissions(mDir.filePath(QStringLiteral("locked.xml")), {}));
    // Two documents that differ only in the platform of the document element. get_data() expects
    // "a.b" to select nothing in this one and "x" in the next.
    writeFixture(QStringLiteral("linux-root.xml"), "<a platform='linux'><b>x</b></a>");
    writeFixture(QStringLiteral("win32-root.xml"), "<a platform='win32'><b>x</b></a>");
    // A name that is not ASCII, as the file system holds it: UTF-8 bytes.
    writeFixture(QString::fromUtf8("geh\xc3\xa4use.xml"), "<a><b>t</a>");
    writeFixture(QStringLiteral("latin1.xml"),
                 "<?xml version='1.0' encoding='ISO-8859-1'?>\n<a><b>caf\xe9</b></a>");
    writeFixture(QStringLiteral("comments.xml"), "<doc><comment xml:lang='en'>Hello</comment>"
                                                 "<comment xml:lang='de'>Hallo</comment></doc>");
    // A directory in place of a file: it can be named like an input, and the tool has to report
    // "Is a directory" for it.
    QVERIFY(QDir(mDir.path()).mkdir(QStringLiteral("folder")));
    // Names that are not UTF-8, as a shell passes them: a Latin-1 one, and 0xFF, which
    // is in no UTF-8 sequence at all.
    writeFixtureByBytes("good\xff.xml", "<a>ok</a>");
    // The byte E9 alone is é in Latin-1 and incomplete in UTF-8. fileNames_data() writes it as
    // \351, its octal form, and the byte FF as \377.
    writeFixtureByBytes("caf\xe9.xml", "<a><b>t</a>");
    QCOMPARE(::mkdir((QFile::encodeName(mDir.path()) + "/folder\xff").constData(), 0700), 0);
}

// QTemporaryDir lists names as text and cannot remove these: they go by their bytes.
void ToolTest::cleanupTestCase()
{
    const QByteArray dir = QFile::encodeName(mDir.path()) + '/';
    for (const char* name : {"good\xff.xml", "caf\xe9.xml", "folder\xff/a.xml"})
        ::unlink((dir + name).constData());
    ::rmdir((dir + "folder\xff").constData());
}

void ToolTest::cat_data()
{
    // A row's values are streamed in the order of the columns and must have exactly the column's
    // type. That is why plain literals are wrapped in QByteArray throughout: a bare string literal
    // would not match a QByteArray column.
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("viaStandardInput");
    QTest::addColumn<QByteArray>("err"); // empty for a well-formed document

    // Not well-formed: nothing on standard output, however much was read.
    QTest::newRow("empty") << QByteArray() << false
                           << QByteArray("cat.xml:1:1: no element found\n");
    // The columns can be counted off: "<a>" takes 1 to 3, "<b>" 4 to 6, the text 7, and "</a>"
    // starts at 8 with its name at 10. The error is placed at the name in the end tag, the opening
    // at the "<" of the start tag.
    QTest::newRow("mismatched tag") << QByteArray("<a><b>t</a>") << false
                                    << QByteArray("cat.xml:1:10: mismatched tag: expected </b> "
                                                  "(opened at line 1, column 4), found </a>\n");
    QTest::newRow("error after several read blocks")
        << "<a>" + QByteArray("<b>filler</b>\n").repeated(5000) + "</c>" << false
        << QByteArray("cat.xml:5001:3: mismatched tag: expected </a> (opened at line 1, column 1), "
                      "found </c>\n");
    // The document simply stops after three characters, so the error lies at column 4, just behind
    // the last one.
    QTest::newRow("error on standard input")
        << QByteArray("<a>") << true << QByteArray("<stdin>:1:4: no element found\n");

    const QByteArray sample = readFile(kSample);
    // Without this check an unreadable sample would turn into a row with an empty document, which
    // fails with a message that hides the cause.
    QVERIFY(!sample.isEmpty());
    QTest::newRow("sample") << sample << false << QByteArray();
    QTest::newRow("sample on standard input") << sample << true << QByteArray();
    // References in the input do not come back as they were: the tree holds the characters, and
    // the writer escapes them again in its own way. The expected bytes therefore come from
    // libraryWrite() and not from the row.
    QTest::newRow("references") << QByteArray("<a v='&lt;&amp;&quot;'>&lt;&#xE9;&#65;&gt;</a>")
                                << false << QByteArray();
    QTest::newRow("comment and CDATA")
        << QByteArray("<a>x<!-- c -->y<![CDATA[<&>]]></a>") << false << QByteArray();
    QTest::newRow("non-ASCII") << QByteArray(
        "<gr\xc3\xb6\xc3\x9f"
        "e wert='\xc3\xa9'>\xe6\x97\xa5\xe6\x9c\xac</gr\xc3\xb6\xc3\x9f"
        "e>") << false << QByteArray();
    QTest::newRow("several read blocks")
        << "<a>" + QByteArray("<b k='v'>text &amp; more</b>\n").repeated(2000) + "</a>" << true
        << QByteArray();
}

void ToolTest::cat()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, viaStandardInput);
    QFETCH(QByteArray, err);

    ToolRun run;
    // Both ways must give the same output. They differ in the name in error messages, which is
    // cat.xml for the file and <stdin> for "-".
    if (viaStandardInput) {
        runTool(mDir.path(), {QStringLiteral("cat"), QStringLiteral("-")}, &run, document);
    } else {
        writeFixture(QStringLiteral("cat.xml"), document);
        runTool(mDir.path(), {QStringLiteral("cat"), QStringLiteral("cat.xml")}, &run);
    }
    // A failed check in writeFixture() or runTool() returned from that method only. Without this
    // test the comparisons below would run on an unfilled ToolRun and add a second, misleading
    // failure.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(run.err, err);
    // An empty err column marks a well-formed document. For the others the output must be empty
    // even when most of the document was read before the error, so cat may not print while it
    // reads.
    if (!err.isEmpty()) {
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray());
        return;
    }
    const QByteArray expected = libraryWrite(document);
    // Guards the expected value itself: if the library in this process could not read the
    // document, libraryWrite() returned a message and the comparison below would prove nothing.
    QVERIFY(expected.startsWith(xmlDeclaration()));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, expected);
    // What the tool writes reads back into the same tree.
    QCOMPARE(libraryWrite(run.out), expected);
}

void ToolTest::catOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");
    // Written again by the tool with the same options, the output gives the same bytes.
    QTest::addColumn<bool>("fixedPoint");

    const QByteArray noError;
    const QByteArray decl = xmlDeclaration();
    const QStringList noOptions;
    const QStringList utf8{QStringLiteral("--utf8")};
    const QStringList comments{QStringLiteral("--comments")};

    // Declared encodings: decoded unless --utf8 is given, which reads as UTF-8 and
    // names the declared encoding when that fails.
    const QByteArray latin1("<?xml version='1.0' encoding='ISO-8859-1'?>\n<a>caf\xe9</a>");
    QTest::newRow("ISO-8859-1 declared")
        << noOptions << latin1 << decl + "<a>caf\xc3\xa9</a>" << 0 << noError << true;
    QTest::newRow("ISO-8859-1 declared, --utf8")
        << utf8 << latin1 << QByteArray() << 1
        << QByteArray("cat.xml:2:7: not well-formed (invalid token) (the document declares "
                      "encoding 'ISO-8859-1'; it was read as UTF-8)\n")
        << false;
    // The bytes 80, 93 and 94 are the euro sign and the two curly double quotes in windows-1252
    // but control characters in ISO-8859-1, so the row fails if one encoding is taken for the
    // other.
    QTest::newRow("windows-1252 declared")
        << noOptions
        << QByteArray("<?xml version='1.0' encoding='windows-1252'?><a v='\x80'>\x93q\x94</a>")
        << decl + "<a v=\"\xe2\x82\xac\">\xe2\x80\x9cq\xe2\x80\x9d</a>" << 0 << noError << true;
    // No encoding is declared; the two bytes FF FE that utf16le() puts in front are all the reader
    // has to go by.
    QTest::newRow("UTF-16 by its byte-order mark")
        << noOptions << utf16le(QStringLiteral("<a>\u00e9\u20ac</a>"))
        << decl + "<a>\xc3\xa9\xe2\x82\xac</a>" << 0 << noError << true;
    const QByteArray undecodable("<?xml version='1.0' encoding='x-none'?><a>\xc3\xa9</a>");
    // The error points at the encoding's name in the declaration: 30 characters up to and
    // including the opening quote, so the name starts at column 31. With --utf8, in the next row,
    // the name is not looked up and the same bytes are read.
    QTest::newRow("declared encoding that nothing decodes")
        << noOptions << undecodable << QByteArray() << 1
        << QByteArray("cat.xml:1:31: unsupported encoding 'x-none'\n") << false;
    QTest::newRow("declared encoding that nothing decodes, --utf8")
        << utf8 << undecodable << decl + "<a>\xc3\xa9</a>" << 0 << noError << true;
    QTest::newRow("UTF-8 declared, --utf8")
        << utf8 << QByteArray("<?xml version='1.0' encoding='UTF-8'?><a>\xc3\xa9</a>")
        << decl + "<a>\xc3\xa9</a>" << 0 << noError << true;

    // Indented: one child element a line where an element holds only elements and
    // white space; text as it is elsewhere.
    const QByteArray compact("<a><b><c>1</c></b><d k='v'/></a>");
    // An element that holds a text, like <c>, stays on one line, and the indented form ends with a
    // line feed that the plain form does not have.
    QTest::newRow("--indent 2")
        << QStringList{"--indent", "2"} << compact
        << decl + "<a>\n  <b>\n    <c>1</c>\n  </b>\n  <d k=\"v\"></d>\n</a>\n"
        << 0 << noError << true;
    QTest::newRow("--indent=3")
        << QStringList{"--indent=3"} << compact
        << decl + "<a>\n   <b>\n      <c>1</c>\n   </b>\n   <d k=\"v\"></d>\n</a>\n"
        << 0 << noError << true;
    // Zero switches the indented form off; it does not mean line breaks without spaces. The output
    // has no line feed at all.
    QTest::newRow("--indent 0 writes as without it")
        << QStringList{"--indent", "0"} << compact << decl + "<a><b><c>1</c></b><d k=\"v\"></d></a>"
        << 0 << noError << true;
    QTest::newRow("the last --indent counts")
        << QStringList{"--indent", "8", "--indent=1"} << compact
        << decl + "<a>\n <b>\n  <c>1</c>\n </b>\n <d k=\"v\"></d>\n</a>\n"
        << 0 << noError << true;
    // The white space between elements is dropped and made anew, but the blank in <c> stays: <c>
    // holds no element, so its white space counts as its text.
    QTest::newRow("--indent, white space replaced")
        << QStringList{"--indent", "2"} << QByteArray("<a>\n\t<b/>\r\n    <c> </c>\n</a>")
        << decl + "<a>\n  <b></b>\n  <c> </c>\n</a>\n"
        << 0 << noError << true;
    // <p> holds text beside an element, so nothing is added anywhere inside it, while its parent,
    // which holds only elements, still puts each child on its own line.
    QTest::newRow("--indent, mixed content as it is")
        << QStringList{"--indent", "2"} << QByteArray("<a><p>one <b>two</b> three</p><q/></a>")
        << decl + "<a>\n  <p>one <b>two</b> three</p>\n  <q></q>\n</a>\n"
        << 0 << noError << true;
    QTest::newRow("--indent, document element without children")
        << QStringList{"--indent", "2"} << QByteArray("<a/>") << decl + "<a></a>\n"
        << 0 << noError << true;
    QTest::newRow("--indent, not well-formed")
        << QStringList{"--indent", "2"} << QByteArray("<a><b>t</a>") << QByteArray() << 1
        << QByteArray("cat.xml:1:10: mismatched tag: expected </b> (opened at line 1, column 4), "
                      "found </a>\n")
        << false;

    // Comments and processing instructions: kept in place only with --comments.
    const QByteArray withComments("<?xml version='1.0'?>\n<!-- top -->\n<?style href='s'?>\n"
                                  "<a><b>t<!-- c --><?p?>u</b><c/></a>\n<!-- end -->\n");
    // With the comment and the instruction gone, the texts before and after them come out as one
    // run: "t" and "u" give "tu".
    QTest::newRow("comments and instructions left out")
        << noOptions << withComments << decl + "<a><b>tu</b><c></c></a>" << 0 << noError << true;
    QTest::newRow("--comments")
        << comments << withComments
        << decl + "<!-- top --><?style href='s'?><a><b>t<!-- c --><?p?>u</b><c></c></a><!-- end -->"
        << 0 << noError << true;
    // The top level and <a> get a line for each child, but <b> holds text, so the comment and the
    // instruction inside it stay where they are, without added white space.
    QTest::newRow("--comments --indent 2")
        << QStringList{"--comments", "--indent", "2"} << withComments
        << decl
               + "<!-- top -->\n<?style href='s'?>\n<a>\n  <b>t<!-- c --><?p?>u</b>\n  <c></c>\n"
                 "</a>\n<!-- end -->\n"
        << 0 << noError << true;
    // A configuration as people write it, in the tool's indented form: written back
    // unchanged. Without --indent the top level goes on one line, as the reader keeps no
    // white space there, and the rest as it is.
    const QByteArray configBody = "<fontconfig>\n"
                                  "  <!-- Prefer the hinted fonts: -->\n"
                                  "  <match target=\"font\">\n"
                                  "    <edit mode=\"assign\" name=\"hinting\">\n"
                                  "      <bool>true</bool>\n"
                                  "    </edit>\n"
                                  "  </match>\n"
                                  "  <alias>\n"
                                  "    <family>serif</family>\n"
                                  "    <!-- <prefer><family>Old</family></prefer> -->\n"
                                  "    <prefer>\n"
                                  "      <family>DejaVu Serif</family>\n"
                                  "    </prefer>\n"
                                  "  </alias>\n"
                                  "</fontconfig>";
    const QByteArray prolog("<!-- Local settings: read after the system's. -->");
    const QByteArray stylesheet("<?xml-stylesheet type=\"text/xsl\" href=\"conf.xsl\"?>");
    const QByteArray epilog("<!-- end of local settings -->");
    // Put together in exactly the form that --comments --indent 2 writes, so the row below can use
    // the same value as input and as expected output. A change to the tool's layout has to be made
    // in these pieces too.
    const QByteArray config =
        decl + prolog + '\n' + stylesheet + '\n' + configBody + '\n' + epilog + '\n';
    QTest::newRow("configuration, --comments --indent 2")
        << QStringList{"--comments", "--indent", "2"} << config << config << 0 << noError << true;
    QTest::newRow("configuration, --comments")
        << comments << config << decl + prolog + stylesheet + configBody + epilog << 0 << noError
        << true;
    // Decoding has to reach comments and instructions as well as text: E9 becomes C3 A9 inside the
    // comment, and E0 becomes C3 A0 in the instruction's data.
    QTest::newRow("--comments, declared encoding")
        << comments
        << QByteArray(
               "<?xml version='1.0' encoding='ISO-8859-1'?><!--\xe9t\xe9--><a><?p \xe0?></a>")
        << decl + "<!--\xc3\xa9t\xc3\xa9--><a><?p \xc3\xa0?></a>" << 0 << noError << true;
}

void ToolTest::catOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);
    QFETCH(bool, fixedPoint);

    writeFixture(QStringLiteral("cat.xml"), document);
    ToolRun run;
    runTool(mDir.path(), QStringList{QStringLiteral("cat")} + options + QStringList{"cat.xml"},
            &run);
    if (QTest::currentTestFailed())
        return;
    compareRun(run, err, exitCode, out);
    // The second run feeds the first one's output back on standard input with the same options and
    // must reproduce it without any message. Rows that end in an error have no output to feed and
    // set fixedPoint to false.
    if (QTest::currentTestFailed() || !fixedPoint)
        return;
    ToolRun again;
    runTool(mDir.path(), QStringList{QStringLiteral("cat")} + options + QStringList{"-"}, &again,
            run.out);
    if (QTest::currentTestFailed())
        return;
    compareRun(again, QByteArray(), 0, out);
}

void ToolTest::check_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");

    // Columns count from 1, in characters.
    QTest::newRow("empty file") << QStringList{"empty.xml"} << 1
                                << QByteArray("empty.xml:1:1: no element found\n");
    QTest::newRow("prolog without element")
        << QStringList{"prolog-only.xml"} << 1
        << QByteArray("prolog-only.xml:3:1: no element found\n");
    QTest::newRow("binary file") << QStringList{"binary.png"} << 1
                                 << QByteArray("binary.png:1:1: not well-formed (invalid token)\n");
    QTest::newRow("NUL bytes") << QStringList{"nul.bin"} << 1
                               << QByteArray("nul.bin:1:1: not well-formed (invalid token)\n");
    QTest::newRow("mismatched tag") << QStringList{"bad.xml"} << 1
                                    << QByteArray("bad.xml:1:10: mismatched tag: expected </b> "
                                                  "(opened at line 1, column 4), found </a>\n");
    QTest::newRow("error on a later line")
        << QStringList{"lines.xml"} << 1
        << QByteArray("lines.xml:3:5: mismatched tag: expected </b> (opened at line 2, column 3), "
                      "found </c>\n");
    // In characters, "<ä>" takes columns 1 to 3, the text 4, "</" 5 and 6, so the name follows at
    // 7.
    QTest::newRow("column in characters, not bytes")
        << QStringList{"umlauts.xml"} << 1
        << QByteArray("umlauts.xml:1:7: mismatched tag: expected </\xc3\xa4> (opened at line 1, "
                      "column 1), found </\xc3\xbc>\n");
    QTest::newRow("unclosed at the end")
        << QStringList{"unclosed.xml"} << 1 << QByteArray("unclosed.xml:2:4: no element found\n");
    QTest::newRow("second document element")
        << QStringList{"two-roots.xml"} << 1
        << QByteArray("two-roots.xml:1:5: junk after document element\n");
    QTest::newRow("invalid UTF-8")
        << QStringList{"bad-utf8.xml"} << 1
        << QByteArray("bad-utf8.xml:1:4: not well-formed (invalid token)\n");

    QTest::newRow("well-formed") << QStringList{"good.xml"} << 0 << QByteArray();
    QTest::newRow("sample") << QStringList{kSample} << 0 << QByteArray();
    QTest::newRow("all well-formed")
        << QStringList{"good.xml", kSample, "names.xml"} << 0 << QByteArray();
    // A bad file does not stop the run. The good files before and after it print nothing, so only
    // the bad one is named and the exit code becomes 1.
    QTest::newRow("one bad among good ones")
        << QStringList{"good.xml", "bad.xml", "names.xml"} << 1
        << QByteArray("bad.xml:1:10: mismatched tag: expected </b> (opened at line 1, column 4), "
                      "found </a>\n");
    QTest::newRow("each bad one, in order")
        << QStringList{"empty.xml", "good.xml", "bad.xml"} << 1
        << QByteArray("empty.xml:1:1: no element found\nbad.xml:1:10: mismatched tag: expected "
                      "</b> (opened at line 1, column 4), found </a>\n");
    QTest::newRow("file name not ASCII")
        << QStringList{QString::fromUtf8("geh\xc3\xa4use.xml")} << 1
        << QByteArray("geh\xc3\xa4use.xml:1:10: mismatched tag: expected </b> (opened at line 1, "
                      "column 4), found </a>\n");
    // Exit code 2, for input that cannot be read, wins over 1 even though the malformed file comes
    // first. Both are still reported, in the order of the arguments.
    QTest::newRow("unreadable beats not well-formed")
        << QStringList{"bad.xml", "missing.xml", "good.xml"} << 2
        << QByteArray("bad.xml:1:10: mismatched tag: expected </b> (opened at line 1, column 4), "
                      "found </a>\n"
                      "ornxml: cannot open 'missing.xml': No such file or directory\n");
}

void ToolTest::check()
{
    QFETCH(QStringList, files);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);

    ToolRun run;
    runTool(mDir.path(), QStringList{QStringLiteral("check")} + files, &run);
    if (QTest::currentTestFailed())
        return;
    // check prints nothing on standard output, whatever it finds; its results are the messages and
    // the exit code.
    compareRun(run, err, exitCode, QByteArray());
}

// The rows hold no expected messages. What tree prints on standard error for the same document,
// and its exit code, are the measure, so a row needs only input that takes a path of its own
// through the reader.
void ToolTest::checkAgreesWithLoad_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("document");

    const QStringList noOptions;
    const QStringList utf8{QStringLiteral("--utf8")};
    // Positions: after several read blocks, far along one line, in characters.
    QTest::newRow("error after several read blocks")
        << noOptions << "<a>" + QByteArray("<b>filler</b>\n").repeated(5000) + "</c>";
    // The whole document is one line, so the error lies past column 400,000 and the column has to
    // be carried on from block to block.
    QTest::newRow("error far along one line")
        << noOptions << "<a>" + QByteArray("<b/>").repeated(100000) + "</c>";
    // After the three bytes of "<a>" each character of two bytes starts at an odd offset, so a
    // read block of even size ends in the middle of one. A count that starts afresh at each block,
    // or goes by bytes, gives another column than the 40,000 characters do.
    QTest::newRow("column in characters across read blocks")
        << noOptions << "<a>" + QByteArray("\xc3\xa9").repeated(40000) + "</b>";
    // "x</e>" occurs once, at the innermost element, so the replacement breaks just that end tag
    // while 10,000 elements are open.
    QTest::newRow("error deep down") << noOptions << nested(10000).replace("x</e>", "x</f>");
    QTest::newRow("deep, well-formed") << noOptions << nested(10000);
    // Declared encodings, decoded or not.
    const QByteArray latin1("<?xml version='1.0' encoding='ISO-8859-1'?>\n<a>caf\xe9</a>");
    QTest::newRow("ISO-8859-1 declared") << noOptions << latin1;
    QTest::newRow("ISO-8859-1 declared, --utf8") << utf8 << latin1;
    QTest::newRow("ISO-8859-1, error after decoding")
        << noOptions << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xe9\xe9</b>");
    QTest::newRow("windows-1252, error")
        << noOptions << QByteArray("<?xml version='1.0' encoding='windows-1252'?><a>\x93</a></a>");
    QTest::newRow("UTF-16 by its byte-order mark, error")
        << noOptions << utf16le(QStringLiteral("<a>\u00e9\u20ac</b>"));
    QTest::newRow("declared encoding that nothing decodes")
        << noOptions << QByteArray("<?xml version='1.0' encoding='x-none'?><a/>");
    // Entities and the document type declaration.
    QTest::newRow("undefined entity") << noOptions << QByteArray("<a>x &foo; y</a>");
    // The document type declaration names an external subset that is not loaded. An entity that
    // may be declared there is left out with a warning, whereas the same reference without such a
    // declaration, in the row before, is an error.
    QTest::newRow("entity left out")
        << noOptions << QByteArray("<!DOCTYPE a SYSTEM 'a.dtd'><a>&foo;</a>");
    QTest::newRow("entity left out, then an error")
        << noOptions << QByteArray("<!DOCTYPE a SYSTEM 'a.dtd'><a>&foo;</b>");
    QTest::newRow("error in the internal subset")
        << noOptions << QByteArray("<!DOCTYPE a [<!ENTITY e 'x>]><a/>");
    QByteArray laughs("<!DOCTYPE a [<!ENTITY e0 'laugh'>");
    // Each entity refers ten times to the one before, so a document of some 500 bytes stands for
    // 10 to the power of 9 copies of "laugh". The parser has to stop the expansion, and both
    // commands must report that alike.
    for (int level = 1; level <= 9; ++level)
        laughs += "<!ENTITY e" + QByteArray::number(level) + " '"
                  + ("&e" + QByteArray::number(level - 1) + ";").repeated(10) + "'>";
    QTest::newRow("entity expansion beyond Expat's limit") << noOptions << laughs + "]><a>&e9;</a>";
    // Errors that Expat finds in tags and at the ends.
    QTest::newRow("attribute given twice") << noOptions << QByteArray("<a b='1' b='2'/>");
    QTest::newRow("namespace prefix never declared") << noOptions << QByteArray("<p:a/>");
    QTest::newRow("junk after the document element") << noOptions << QByteArray("<a/><b/>");
    QTest::newRow("prolog only") << noOptions << QByteArray("<?xml version='1.0'?>\n<!-- c -->\n");
    QTest::newRow("NUL bytes") << noOptions << QByteArrayLiteral("<a>\0</a>");
}

// check() reads with the parser alone: it must still give what a load gives, which
// tree reports.
void ToolTest::checkAgreesWithLoad()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, document);

    // Both commands read the same file under the same name, so their messages can be equal to the
    // last byte.
    writeFixture(QStringLiteral("agree.xml"), document);
    const QStringList arguments = options + QStringList{QStringLiteral("agree.xml")};
    ToolRun loaded;
    runTool(mDir.path(), QStringList{QStringLiteral("tree")} + arguments, &loaded);
    ToolRun checked;
    runTool(mDir.path(), QStringList{QStringLiteral("check")} + arguments, &checked);
    if (QTest::currentTestFailed())
        return;
    // Only the messages and the exit code of tree are used; its outline is ignored, since check
    // prints nothing. The comparison shows that the two agree, while the positions themselves are
    // fixed in check_data().
    compareRun(checked, loaded.err, loaded.exitCode, QByteArray());
}

void ToolTest::checkMemory_data()
{
    QTest::addColumn<QString>("script");

    // The three rows differ in what the tool reads from: a file it opens itself, a pipe, and a
    // standard input that is a regular file. Holding the input whole in any one of these cases
    // would show in that row's peak.
    QTest::newRow("file") << QStringLiteral("tool check large.xml");
    QTest::newRow("standard input, a pipe") << QStringLiteral("cat large.xml | tool check -");
    QTest::newRow("standard input, the file") << QStringLiteral("tool check --utf8 - < large.xml");
}

// A tree takes more than ten times its document's size; check takes no more for a large
// document than for a small one.
void ToolTest::checkMemory()
{
    QFETCH(QString, script);

    if (underSanitizer()) {
        QTest::qSkip("a sanitizer's shadow memory outweighs what is measured", __FILE__, __LINE__);
        // QTest::qSkip() only records the skip and returns, so the method has to leave by itself.
        // The same holds for the other calls of it below.
        return;
    }
    const QString large = mDir.filePath(QStringLiteral("large.xml"));
    // The first row that needs the large document writes it and the others reuse it, so no row
    // depends on another having run.
    if (!QFile::exists(large)) {
        const QByteArray item("<item id='12345' kind=\"plain\">text &amp; more<sub a='&lt;'/>"
                              "<!-- c --></item>\n");
        // One item is 78 bytes long, so 30000000 / 78 gives 384,615 of them and a document just
        // under 30 MB. Each holds attributes, references, an empty element and a comment, so
        // several kinds of markup are repeated throughout.
        writeFixture(QStringLiteral("large.xml"),
                     "<doc>\n" + item.repeated(30000000 / item.size()) + "</doc>\n");
    }
    ToolRun small;
    long smallPeakKib = 0;
    // The peak for a tiny document is the base: what the process needs for itself and its
    // libraries. Measuring it in the same run keeps the limit independent of the machine and of
    // the build.
    runMeasuredScript(mDir.path(), QStringLiteral("tool check good.xml"), &small, &smallPeakKib);
    ToolRun run;
    long peakKib = 0;
    runMeasuredScript(mDir.path(), script, &run, &peakKib);
    if (QTest::currentTestFailed())
        return;
    // Both runs have to succeed before the peaks are compared. A tool that stopped at an early
    // error would need little memory and pass for the wrong reason.
    compareRun(small, QByteArray(), 0, QByteArray());
    compareRun(run, QByteArray(), 0, QByteArray());
    // Room for the parser's buffers and the allocator's slack: a tenth of the document.
    QVERIFY2(peakKib < smallPeakKib + 3000,
             qPrintable(QStringLiteral("%1 KiB for 30 MB, %2 KiB for a small document")
                            .arg(peakKib)
                            .arg(smallPeakKib)));
}

void ToolTest::skippedEntities_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // Builds the whole warning line for the given names, which are joined with a comma and a blank
    // as the tool prints them.
    const auto leftOut = [](const QByteArray& names) {
        return "entities.xml: warning: entity references left out (the entities are not "
               "loaded): "
               + names + '\n';
    };
    const QString file = QStringLiteral("entities.xml");
    const QByteArray external("<!DOCTYPE doc SYSTEM 'x.dtd'><doc>a &foo; b</doc>");
    // Nothing left out: no warning.
    QTest::newRow("no document type declaration")
        << QStringList{"check", file} << QByteArray("<doc>a &amp; b</doc>") << 0 << QByteArray()
        << QByteArray();
    // Declared in the document itself, the entity is known to the parser and expanded, so its
    // value appears in the output and nothing is reported.
    QTest::newRow("entity of the internal subset")
        << QStringList{"cat", file} << QByteArray("<!DOCTYPE d [<!ENTITY e 'v'>]><d>&e;</d>") << 0
        << xmlDeclaration() + "<d>v</d>" << QByteArray();

    // Declared where the library does not read: each command says so; the document is
    // well-formed all the same.
    QTest::newRow("check") << QStringList{"check", file} << external << 0 << QByteArray()
                           << leftOut("foo");
    // Only the reference disappears. The blanks on both sides of it stay, which is why two stand
    // between "a" and "b".
    QTest::newRow("cat") << QStringList{"cat", file} << external << 0
                         << xmlDeclaration() + "<doc>a  b</doc>" << leftOut("foo");
    QTest::newRow("tree") << QStringList{"tree", file} << external << 0
                          << QByteArray("doc\n  \"a  b\"\n") << leftOut("foo");
    QTest::newRow("get") << QStringList{"get", file, "doc"} << external << 0 << QByteArray("a  b\n")
                         << leftOut("foo");
    // Five references to three names: b, a, b, c and a give "b, a, c". A repeated name is not
    // listed again, and the list is not sorted.
    QTest::newRow("each once, in the order first met")
        << QStringList{"check", file}
        << QByteArray("<!DOCTYPE d SYSTEM 'd.dtd'><d>&b;&a;<e>&b;&c;</e>&a;</d>") << 0
        << QByteArray() << leftOut("b, a, c");
    // In an attribute value the reference vanishes too, and the parts around it close up to "xy".
    QTest::newRow("in an attribute value")
        << QStringList{"cat", file} << QByteArray("<!DOCTYPE d SYSTEM 'd.dtd'><d a='x&foo;y'/>")
        << 0 << xmlDeclaration() + "<d a=\"xy\"></d>" << leftOut("foo");
    // There is no external subset here, but the parameter entity refers to a file that is not
    // read. What it might declare is unknown, so the reference counts as left out and not as
    // undefined.
    QTest::newRow("declared in an external parameter entity")
        << QStringList{"check", file}
        << QByteArray("<!DOCTYPE d [<!ENTITY % ext SYSTEM 'ext.ent'> %ext;]><d>&x;</d>") << 0
        << QByteArray() << leftOut("x");
    QTest::newRow("name not ASCII, in a declared encoding")
        << QStringList{"check", file}
        << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?>"
                      "<!DOCTYPE d SYSTEM 'd.dtd'><d>&caf\xe9;</d>")
        << 0 << QByteArray() << leftOut("caf\xc3\xa9");

    // Without a document type declaration to declare it elsewhere, an entity that the
    // document does not declare is an error, not one left out.
    QTest::newRow("undefined") << QStringList{"check", file} << QByteArray("<d>&foo;</d>") << 1
                               << QByteArray()
                               << QByteArray("entities.xml:1:4: undefined entity: &foo;\n");

    // Before an error: said too, before the error.
    const QByteArray thenError("<!DOCTYPE d SYSTEM 'd.dtd'><d>&x;<e></d>");
    // The document type declaration takes 27 columns, "<d>" 28 to 30 and "&x;" 31 to 33. <e>
    // therefore opens at 34, and the name in "</d>" stands at 39.
    QTest::newRow("then not well-formed")
        << QStringList{"check", file} << thenError << 1 << QByteArray()
        << leftOut("x")
               + "entities.xml:1:39: mismatched tag: expected </e> (opened at line 1, column 34), "
                 "found </d>\n";
    // The outline shows <e> below <d> and no text node: a reference that was left out leaves
    // nothing behind in the tree.
    QTest::newRow("then not well-formed, tree --partial")
        << QStringList{"tree", "--partial", file} << thenError << 1 << QByteArray("d\n  e\n")
        << leftOut("x")
               + "entities.xml:1:39: mismatched tag: expected </e> (opened at line 1, column 34), "
                 "found </d>\n";
}

void ToolTest::skippedEntities()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, document);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    // The name must be the one held by the variable file in skippedEntities_data(), as the rows
    // carry the complete arguments and the warnings quote it.
    writeFixture(QStringLiteral("entities.xml"), document);
    ToolRun run;
    runTool(mDir.path(), arguments, &run);
    if (QTest::currentTestFailed())
        return;
    compareRun(run, err, exitCode, out);
}

void ToolTest::fileNames_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // Names that are not UTF-8 (QProcess could not pass them): opened by their bytes,
    // and quoted as given.
    QTest::newRow("check") << QStringLiteral("tool check \"$(printf 'good\\377.xml')\"") << 0
                           << QByteArray() << QByteArray();
    // printf turns \351 into the single byte E9, and the message has to repeat that byte and not a
    // replacement character.
    QTest::newRow("check, not well-formed")
        << QStringLiteral("tool check \"$(printf 'caf\\351.xml')\"") << 1 << QByteArray()
        << QByteArray("caf\xe9.xml:1:10: mismatched tag: expected </b> (opened at line 1, column "
                      "4), found </a>\n");
    QTest::newRow("cat") << QStringLiteral("tool cat \"$(printf 'good\\377.xml')\"") << 0
                         << xmlDeclaration() + "<a>ok</a>" << QByteArray();
    QTest::newRow("tree") << QStringLiteral("tool tree \"$(printf 'good\\377.xml')\"") << 0
                          << QByteArray("a\n  \"ok\"\n") << QByteArray();
    QTest::newRow("get") << QStringLiteral("tool get \"$(printf 'good\\377.xml')\" a") << 0
                         << QByteArray("ok\n") << QByteArray();
    // The file is copied into the directory that initTestCase() made, and cleanupTestCase()
    // removes both by their bytes. The "&&" keeps the tool from running if the copy failed.
    QTest::newRow("in a directory so named")
        << QStringLiteral("cp good.xml \"$(printf 'folder\\377/a.xml')\" &&"
                          " tool get \"$(printf 'folder\\377/a.xml')\" a")
        << 0 << QByteArray("ok\n") << QByteArray();
    // The byte is FE here, one less than in the fixture's name, so no such file exists. good.xml
    // before it is checked without a word, and the code is 2.
    QTest::newRow("missing")
        << QStringLiteral("tool check good.xml \"$(printf 'good\\376.xml')\"") << 2 << QByteArray()
        << QByteArray("ornxml: cannot open 'good\xfe.xml': No such file or directory\n");
    QTest::newRow("directory") << QStringLiteral("tool cat \"$(printf 'folder\\377')\"") << 2
                               << QByteArray()
                               << QByteArray("ornxml: cannot open 'folder\xff': Is a directory\n");
    // The quotes pass an argument that is there but empty. It is treated as a file name that
    // cannot be opened, not as an absent FILE, so the message is not the usage error.
    QTest::newRow("empty name") << QStringLiteral("tool check ''") << 2 << QByteArray()
                                << QByteArray(
                                       "ornxml: cannot open '': No such file or directory\n");

    // The kernel's files show a size of 0 however much they hold: read to their end.
    // The tool's own environment is the document, and its terminating NUL the error.
    QTest::newRow("file of size 0 that holds a document")
        << QStringLiteral("timeout -s KILL 15 env -i \"<a b='c'/>\" \"$ORNXML_TOOL\""
                          " tree --partial /proc/self/environ")
        << 1 << QByteArray("a b=\"c\"\n")
        << QByteArray("/proc/self/environ:1:11: not well-formed (invalid token)\n");
}

// The rows are shell scripts and go through runScript(), where "tool" is a shell function. The row
// that reads /proc/self/environ spells out timeout and the path, since env starts programs and
// cannot call a function; its document has 10 characters, and the NUL that ends the variable
// stands at column 11.
void ToolTest::fileNames()
{
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    ToolRun run;
    runScript(mDir.path(), script, &run);
    if (QTest::currentTestFailed())
        return;
    compareRun(run, err, exitCode, out);
}

void ToolTest::tree_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("outline");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");

    const QByteArray noError;
    const QStringList noOptions;
    const QStringList partial{QStringLiteral("--partial")};
    const QStringList comments{QStringLiteral("--comments")};
    // Not well-formed: the outline only when asked for.
    QTest::newRow("empty") << QByteArray() << noOptions << QByteArray() << 1
                           << QByteArray("tree.xml:1:1: no element found\n");
    QTest::newRow("not well-formed") << QByteArray("<a><b>t</a>") << noOptions << QByteArray() << 1
                                     << QByteArray("tree.xml:1:10: mismatched tag: expected </b> "
                                                   "(opened at line 1, column 4), found </a>\n");
    // <b> was never closed, yet it and its text are in the outline: the partial tree holds what
    // was read before the error. The message and the exit code are the same as without the option.
    QTest::newRow("not well-formed, --partial")
        << QByteArray("<a><b>t</a>") << partial << QByteArray("a\n  b\n    \"t\"\n") << 1
        << QByteArray("tree.xml:1:10: mismatched tag: expected </b> (opened at line 1, column 4), "
                      "found </a>\n");
    QTest::newRow("well-formed, --partial")
        << QByteArray("<a/>") << partial << QByteArray("a\n") << 0 << noError;

    QTest::newRow("element alone")
        << QByteArray("<a/>") << noOptions << QByteArray("a\n") << 0 << noError;
    // The outline sorts attributes by name, so its order does not follow the document: zeta,
    // alpha, mid come out as alpha, mid, zeta.
    QTest::newRow("attributes in ascending order")
        << QByteArray("<a zeta='1' alpha='2' mid='3'/>") << noOptions
        << QByteArray("a alpha=\"2\" mid=\"3\" zeta=\"1\"\n") << 0 << noError;
    // White space between elements is a text node of its own and is shown with escapes. The
    // carriage return and line feed in the input count as one line feed, as XML readers normalize
    // line ends.
    QTest::newRow("whitespace nodes")
        << QByteArray("<a>\n\t<b>x</b>\r\n</a>") << noOptions
        << QByteArray("a\n  \"\\n\\t\"\n  b\n    \"x\"\n  \"\\n\"\n") << 0 << noError;
    QTest::newRow("mixed content")
        << QByteArray("<p>one <b>two</b> three</p>") << noOptions
        << QByteArray("p\n  \"one \"\n  b\n    \"two\"\n  \" three\"\n") << 0 << noError;
    // Two layers of escapes meet here. The tool prints a backslash before a quote or a backslash,
    // and the C++ literal needs each of these characters escaped once more, so \\\" stands for the
    // two characters \" in the output.
    QTest::newRow("quotes and backslashes")
        << QByteArray("<a q='say \"hi\" \\'>\"C:\\dir\"</a>") << noOptions
        << QByteArray("a q=\"say \\\"hi\\\" \\\\\"\n  \"\\\"C:\\\\dir\\\"\"\n") << 0 << noError;
    // Given as a reference, a carriage return is not normalized and reaches the tree, so it has to
    // appear as \r, unlike the one at a line end above.
    QTest::newRow("references to tab, line feed, carriage return")
        << QByteArray("<a v='x&#9;y&#10;z&#13;'>&#13;&#9;</a>") << noOptions
        << QByteArray("a v=\"x\\ty\\nz\\r\"\n  \"\\r\\t\"\n") << 0 << noError;
    // The comment is dropped and the CDATA section is plain text to the tree, so the three pieces
    // form one node and one quoted line.
    QTest::newRow("comment and CDATA join the run")
        << QByteArray("<a>x<!-- c -->y<![CDATA[<z>]]></a>") << noOptions
        << QByteArray("a\n  \"xy<z>\"\n") << 0 << noError;
    QTest::newRow("non-ASCII") << QByteArray(
        "<gr\xc3\xb6\xc3\x9f"
        "e wert='\xc3\xa9'>\xe6\x97\xa5\xe6\x9c\xac</gr\xc3\xb6\xc3\x9f"
        "e>") << noOptions
                               << QByteArray(
                                      "gr\xc3\xb6\xc3\x9f"
                                      "e wert=\"\xc3\xa9\"\n  \"\xe6\x97\xa5\xe6\x9c\xac\"\n")
                               << 0 << noError;

    // Long texts: 60 characters shown, then the whole length.
    QTest::newRow("60 characters shown whole") << "<a>" + QByteArray(60, 'x') + "</a>" << noOptions
                                               << "a\n  \"" + QByteArray(60, 'x') + "\"\n"
                                               << 0 << noError;
    // One character past the limit: 60 are shown and the number in brackets is the full length,
    // 61, not the count of those left out.
    QTest::newRow("61 characters shortened")
        << "<a>" + QByteArray(61, 'x') + "</a>" << noOptions
        << "a\n  \"" + QByteArray(60, 'x') + "\"... (61 characters)\n"
        << 0 << noError;
    // The text is 122 bytes long but counts as 61 characters, and the cut falls after the 60th
    // character, not after 60 bytes.
    QTest::newRow("counted in characters, not bytes")
        << "<a>" + QByteArray("\xc3\xa9").repeated(61) + "</a>" << noOptions
        << "a\n  \"" + QByteArray("\xc3\xa9").repeated(60) + "\"... (61 characters)\n"
        << 0 << noError;
    // Each of these characters takes two units in a QString, 122 for the text. It must count as 61
    // and be cut after 120 units; a limit of 60 units would show only 30 of them.
    QTest::newRow("surrogate pairs kept whole")
        << "<a>" + QByteArray("\xf0\x9f\x98\x80").repeated(61) + "</a>" << noOptions
        << "a\n  \"" + QByteArray("\xf0\x9f\x98\x80").repeated(60) + "\"... (61 characters)\n"
        << 0 << noError;
    // The limit applies to the characters of the text and not to what is printed: 60 line feeds
    // are shown, which take 120 characters as \n.
    QTest::newRow("escapes in the shown part")
        << "<a>" + QByteArray("\n").repeated(70) + "</a>" << noOptions
        << "a\n  \"" + QByteArray("\\n").repeated(60) + "\"... (70 characters)\n"
        << 0 << noError;
    QTest::newRow("long attribute value")
        << "<a v='" + QByteArray(100, 'v') + "'/>" << noOptions
        << "a v=\"" + QByteArray(60, 'v') + "\"... (100 characters)\n"
        << 0 << noError;

    // Declared encodings: decoded unless --utf8 is given.
    const QByteArray latin1("<?xml version='1.0' encoding='ISO-8859-1'?>\n<a v='\xe0'>caf\xe9</a>");
    QTest::newRow("ISO-8859-1 declared")
        << latin1 << noOptions << QByteArray("a v=\"\xc3\xa0\"\n  \"caf\xc3\xa9\"\n") << 0
        << noError;
    QTest::newRow("ISO-8859-1 declared, --utf8")
        << latin1 << QStringList{"--utf8"} << QByteArray() << 1
        << QByteArray("tree.xml:2:7: not well-formed (invalid token) (the document declares "
                      "encoding 'ISO-8859-1'; it was read as UTF-8)\n");
    // The invalid byte lies inside the first start tag, at column 7 behind "<a v='". The element
    // was never begun, so even --partial has nothing to print.
    QTest::newRow("ISO-8859-1 declared, --utf8 --partial")
        << latin1 << QStringList{"--utf8", "--partial"} << QByteArray() << 1
        << QByteArray("tree.xml:2:7: not well-formed (invalid token) (the document declares "
                      "encoding 'ISO-8859-1'; it was read as UTF-8)\n");

    // Comments and processing instructions: shown with --comments only, each marked as
    // in XML, its text or data quoted as texts are.
    const QByteArray prologAndEpilog("<?xml version='1.0'?>\n<!-- top -->\n<?style href='s'?>\n"
                                     "<a>x<!-- c -->y<?p?><![CDATA[<z>]]></a>\n<!-- end -->\n");
    QTest::newRow("comments and instructions left out")
        << prologAndEpilog << noOptions << QByteArray("a\n  \"xy<z>\"\n") << 0 << noError;
    // Kept comments and instructions separate the texts around them, so "x", "y" and "<z>" are
    // three nodes here and one in the row before. An instruction without data shows its name
    // alone, without quotes.
    QTest::newRow("--comments, in every place")
        << prologAndEpilog << comments
        << QByteArray("<!-- \" top \" -->\n<?style \"href='s'\"?>\na\n  \"x\"\n  <!-- \" c \" -->\n"
                      "  \"y\"\n  <?p?>\n  \"<z>\"\n<!-- \" end \" -->\n")
        << 0 << noError;
    // The data of an instruction starts after the blank that follows its name, and is escaped like
    // a text: the line feed appears as \n, and quotes and backslashes get a backslash.
    QTest::newRow("--comments, escapes")
        << QByteArray("<a><!--\t\"q\"\\\n--><?p say \"hi\"\n\\?></a>") << comments
        << QByteArray("a\n  <!-- \"\\t\\\"q\\\"\\\\\\n\" -->\n  <?p \"say \\\"hi\\\"\\n\\\\\"?>\n")
        << 0 << noError;
    QTest::newRow("--comments, empty comment")
        << QByteArray("<a><!----></a>") << comments << QByteArray("a\n  <!-- \"\" -->\n") << 0
        << noError;
    // The limit of 60 holds for each comment and instruction, with the count placed inside the
    // closing mark.
    QTest::newRow("--comments, long texts shortened")
        << "<a><!--" + QByteArray(61, 'c') + "--><?p " + QByteArray(70, 'd') + "?></a>" << comments
        << "a\n  <!-- \"" + QByteArray(60, 'c') + "\"... (61 characters) -->\n  <?p \""
               + QByteArray(60, 'd') + "\"... (70 characters)?>\n"
        << 0 << noError;
    QTest::newRow("--comments, names not ASCII")
        << QByteArray("<a><?gr\xc3\xbc\xc3\x9f \xc3\xa9?><!--\xe6\x97\xa5--></a>") << comments
        << QByteArray("a\n  <?gr\xc3\xbc\xc3\x9f \"\xc3\xa9\"?>\n  <!-- \"\xe6\x97\xa5\" -->\n")
        << 0 << noError;
    // Elements may carry any name, so what the outline marks as a comment must depend on the kind
    // of node and not on its name.
    QTest::newRow("--comments, an element named like the class")
        << QByteArray("<comment><__comment__/><!--c--></comment>") << comments
        << QByteArray("comment\n  __comment__\n  <!-- \"c\" -->\n") << 0 << noError;
    // "<!--a-->" takes 8 columns, "<a>" 9 to 11 and "<?p d?>" 12 to 18. <b> opens at 19, and the
    // name in "</a>" stands at 25.
    QTest::newRow("--comments --partial, not well-formed")
        << QByteArray("<!--a--><a><?p d?><b>t</a>") << QStringList{"--comments", "--partial"}
        << QByteArray("<!-- \"a\" -->\na\n  <?p \"d\"?>\n  b\n    \"t\"\n") << 1
        << QByteArray("tree.xml:1:25: mismatched tag: expected </b> (opened at line 1, column 19), "
                      "found </a>\n");
    QTest::newRow("--comments, not well-formed")
        << QByteArray("<!--a--><a><?p d?><b>t</a>") << comments << QByteArray() << 1
        << QByteArray("tree.xml:1:25: mismatched tag: expected </b> (opened at line 1, column 19), "
                      "found </a>\n");

    // Deep documents: past 40 levels the indent stops growing and the level is shown.
    QTest::newRow("40 levels") << nested(40) << noOptions << nestedOutline(40) << 0 << noError;
    // The text at level 40 in the row before still has no number. Here the lines of levels 41, 42
    // and 43 carry one, and the last of them is the text.
    QTest::newRow("43 levels") << nested(43) << noOptions << nestedOutline(43) << 0 << noError;
}

void ToolTest::tree()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, outline);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);

    writeFixture(QStringLiteral("tree.xml"), document);
    ToolRun run;
    runTool(mDir.path(),
            QStringList{QStringLiteral("tree")} + options + QStringList{QStringLiteral("tree.xml")},
            &run);
    if (QTest::currentTestFailed())
        return;
    compareRun(run, err, exitCode, outline);
}

void ToolTest::get_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QStringList>("searches");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");

    const QByteArray noError;
    // The message for a search without a result, with its line feed, so that several can be joined
    // in the order in which the tool prints them.
    const auto missed = [](const QByteArray& search) {
        return "ornxml: search '" + search + "' selected nothing\n";
    };
    // One such line is expected for each piece that is not a condition. It quotes the whole search
    // and then the piece exactly as given, blanks included.
    const auto ignored = [](const QByteArray& search, const QByteArray& piece) {
        return "ornxml: warning: search '" + search + "' ignores '" + piece
               + "': not a condition KEY=VALUE\n";
    };
    // Nothing selected: an empty line, the search named on standard error, exit code 1.
    QTest::newRow("empty search") << kSample << false << QStringList{""} << QByteArray("\n") << 1
                                  << missed("");
    // Full stops separate segments, and with nothing between them no segment is left to search
    // for, so the result is the same as for an empty search.
    QTest::newRow("full stops only")
        << kSample << false << QStringList{"..."} << QByteArray("\n") << 1 << missed("...");
    QTest::newRow("no such path") << kSample << false << QStringList{"app.colors"}
                                  << QByteArray("\n") << 1 << missed("app.colors");
    QTest::newRow("only another platform's variant")
        << kSample << false << QStringList{"app.fonts.font(size=14)"} << QByteArray("\n") << 1
        << missed("app.fonts.font(size=14)");
    QTest::newRow("the win32 section has no such child")
        << kSample << false << QStringList{"app.keys.print"} << QByteArray("\n") << 1
        << missed("app.keys.print");
    // Even without any element, --partial goes on to the search: the read error comes first, then
    // the miss, and the miss still prints its empty line.
    QTest::newRow("nothing read, --partial")
        << QStringLiteral("empty.xml") << true << QStringList{"a"} << QByteArray("\n") << 1
        << "empty.xml:1:1: no element found\n" + missed("a");

    // The first segment names the document element, and its conditions apply to it.
    QTest::newRow("another name for the document element")
        << kSample << false << QStringList{"config.paths.data"} << QByteArray("\n") << 1
        << missed("config.paths.data");
    QTest::newRow("document element alone")
        << QStringLiteral("good.xml") << false << QStringList{"a"} << QByteArray("ok\n") << 0
        << noError;
    // The bracketed condition is tested on the document element's attributes, so the same path
    // finds a value for name=Lumen and none for name=Umbra in the next row.
    QTest::newRow("condition met by the document element")
        << kSample << false << QStringList{"app(name=Lumen).paths.cache"}
        << QByteArray("~/.cache/lumen\n") << 0 << noError;
    QTest::newRow("condition not met by the document element")
        << kSample << false << QStringList{"app(name=Umbra).paths.cache"} << QByteArray("\n") << 1
        << missed("app(name=Umbra).paths.cache");
    QTest::newRow("document element alone, condition not met")
        << QStringLiteral("names.xml") << false << QStringList{"config(v=1)"} << QByteArray("\n")
        << 1 << missed("config(v=1)");
    // Where the segment holds a NAME(CONDITIONS) pattern, only that part counts, so "ns:" before
    // it and "x" after it do not matter.
    QTest::newRow("text around the first segment's pattern ignored")
        << kSample << false << QStringList{"ns:app(name=Lumen)x.paths.cache"}
        << QByteArray("~/.cache/lumen\n") << 0 << noError;
    // Empty brackets do not form the pattern, so "app()" is compared as a whole name, and the
    // document element is called "app".
    QTest::newRow("first segment without the pattern is a whole name")
        << kSample << false << QStringList{"app().paths.cache"} << QByteArray("\n") << 1
        << missed("app().paths.cache");
    // The platform attribute is honoured on the document element as well: one meant for linux
    // hides all below it, while the one for win32 in the next row is entered.
    QTest::newRow("document element for another platform")
        << QStringLiteral("linux-root.xml") << false << QStringList{"a.b"} << QByteArray("\n") << 1
        << missed("a.b");
    QTest::newRow("document element for win32")
        << QStringLiteral("win32-root.xml") << false << QStringList{"a.b"} << QByteArray("x\n") << 0
        << noError;

    // Platform selection below the document element.
    QTest::newRow("win32 variant beats earlier ones")
        << kSample << false << QStringList{"app.paths.data"} << QByteArray("%APPDATA%\\Lumen\n")
        << 0 << noError;
    // No win32 variant of this element is expected, so the general one serves. Throughout these
    // rows win32 is the selected platform, whatever system the test runs on.
    QTest::newRow("general variant") << kSample << false << QStringList{"app.paths.cache"}
                                     << QByteArray("~/.cache/lumen\n") << 0 << noError;
    // The condition narrows the fonts to those of size 10, of which the sample has two; the
    // platform then decides between them.
    QTest::newRow("win32 variant among those of one size")
        << kSample << false << QStringList{"app.fonts.font(size=10)"} << QByteArray("Segoe UI\n")
        << 0 << noError;
    QTest::newRow("general variant of one size")
        << kSample << false << QStringList{"app.fonts.font(size=12)"}
        << QByteArray("DejaVu Serif\n") << 0 << noError;
    // The sample has more than one keys section, and the win32 one is entered. xpath_data()
    // reaches the quit entry of the second section by its position and gets another value.
    QTest::newRow("below the win32 section") << kSample << false << QStringList{"app.keys.quit"}
                                             << QByteArray("Alt+F4\n") << 0 << noError;
    QTest::newRow("condition on a section")
        << kSample << false << QStringList{"app.ui.labels(lang=ja).open"}
        << QByteArray("\xe9\x96\x8b\xe3\x81\x8f\n") << 0 << noError;
    QTest::newRow("references resolved")
        << kSample << false << QStringList{"app.network.user-agent"}
        << QByteArray("Lumen/2.3 (\"Caf\xc3\xa9\" build)\n") << 0 << noError;
    QTest::newRow("CDATA") << kSample << false << QStringList{"app.startup.script"}
                           << QByteArray("if (width < 800 && height < 600) { scale = 2; }\n") << 0
                           << noError;
    QTest::newRow("line feeds printed as they are")
        << kSample << false << QStringList{"app.ui.welcome"}
        << QByteArray("Welcome to Lumen!\nDrop photos here, or press Ctrl+O.\n") << 0 << noError;
    // An empty line with exit code 0 and no message: the element was found and has no text. A
    // search that finds nothing prints the same line, so only the code and the message tell the
    // two apart.
    QTest::newRow("selected element without text")
        << kSample << false << QStringList{"app.network.proxy"} << QByteArray("\n") << 0 << noError;
    QTest::newRow("declared encoding decoded")
        << QStringLiteral("latin1.xml") << false << QStringList{"a.b"}
        << QByteArray("caf\xc3\xa9\n") << 0 << noError;
    QTest::newRow("non-ASCII search")
        << QStringLiteral("names.xml") << false << QStringList{"config.gr\u00f6\u00dfe"}
        << QByteArray("gro\xc3\x9f\n") << 0 << noError;

    // Pieces of a condition text that are not conditions: each one warned about.
    // A key may hold a colon, as an attribute name may.
    QTest::newRow("key with a colon")
        << QStringLiteral("comments.xml") << false << QStringList{"doc.comment(xml:lang=de)"}
        << QByteArray("Hallo\n") << 0 << QByteArray();
    // The key "la ng" holds a blank, so the piece is ignored with a warning while lang=de still
    // selects. The expected literal is cut after \x96 because the "f" that follows would be read
    // as part of the escape.
    QTest::newRow("beside a condition that is kept")
        << kSample << false << QStringList{"app.ui.labels(lang=de;la ng=de).open"}
        << QByteArray("\xc3\x96"
                      "ffnen\xe2\x80\xa6\n")
        << 0 << ignored("app.ui.labels(lang=de;la ng=de).open", "la ng=de");
    // Split at the semicolons, the text gives four pieces. Only name=Lumen is a condition: " x=1"
    // has a blank in its key, "=3" has no key and "bold" has no equals sign.
    QTest::newRow("several pieces, in order, blanks kept")
        << kSample << false << QStringList{"app(name=Lumen; x=1;=3;bold).paths.cache"}
        << QByteArray("~/.cache/lumen\n") << 0
        << ignored("app(name=Lumen; x=1;=3;bold).paths.cache", " x=1")
               + ignored("app(name=Lumen; x=1;=3;bold).paths.cache", "=3")
               + ignored("app(name=Lumen; x=1;=3;bold).paths.cache", "bold");
    QTest::newRow("in every segment, in order")
        << kSample << false << QStringList{"app(x).fonts.font(size=10;y)"}
        << QByteArray("Segoe UI\n") << 0
        << ignored("app(x).fonts.font(size=10;y)", "x")
               + ignored("app(x).fonts.font(size=10;y)", "y");
    // The warning about the condition comes before the message that nothing was selected, so the
    // cause is read first.
    QTest::newRow("in a search that selects nothing")
        << kSample << false << QStringList{"app.fonts.font(size=16;x)"} << QByteArray("\n") << 1
        << ignored("app.fonts.font(size=16;x)", "x") + missed("app.fonts.font(size=16;x)");
    // The empty pieces around the semicolons are passed over. "k=" is a proper condition with an
    // empty value; it draws no warning but is not met, so that search selects nothing.
    QTest::newRow("empty pieces and empty values are no warning")
        << kSample << false << QStringList{"app.fonts.font(;size=10;;)", "app.paths.data(k=)"}
        << QByteArray("Segoe UI\n\n") << 1 << missed("app.paths.data(k=)");

    // Several searches: one line each, in order, and a miss does not stop the others.
    QTest::newRow("in order") << kSample << false << QStringList{"app.keys.quit", "app.paths.cache"}
                              << QByteArray("Alt+F4\n~/.cache/lumen\n") << 0 << noError;
    // Each search gives its line, an empty one for a miss, so line n of the output belongs to
    // search n. One miss is enough for exit code 1.
    QTest::newRow("a miss between hits")
        << kSample << false << QStringList{"app.paths.data", "app.colors", "app.keys.quit"}
        << QByteArray("%APPDATA%\\Lumen\n\nAlt+F4\n") << 1 << missed("app.colors");
    QTest::newRow("each miss named")
        << kSample << false << QStringList{"app.colors", "app.keys.quit", "foo.keys.quit"}
        << QByteArray("\nAlt+F4\n\n") << 1 << missed("app.colors") + missed("foo.keys.quit");

    // Not well-formed: results from the tree read up to the error only with --partial.
    const QByteArray badError(
        "bad.xml:1:10: mismatched tag: expected </b> (opened at line 1, column 4), found </a>\n");
    QTest::newRow("not well-formed") << QStringLiteral("bad.xml") << false << QStringList{"a.b"}
                                     << QByteArray() << 1 << badError;
    // Each search is answered from the part of the tree that was read: "a.b" finds "t" in an
    // element that was never closed, and "a.c" is reported after the read error.
    QTest::newRow("not well-formed, --partial")
        << QStringLiteral("bad.xml") << true << QStringList{"a.b", "a.c"} << QByteArray("t\n\n")
        << 1 << badError + missed("a.c");
    QTest::newRow("well-formed, --partial") << kSample << true << QStringList{"app.paths.data"}
                                            << QByteArray("%APPDATA%\\Lumen\n") << 0 << noError;
}

void ToolTest::get()
{
    QFETCH(QString, file);
    QFETCH(bool, partial);
    QFETCH(QStringList, searches);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);

    QStringList arguments{QStringLiteral("get")};
    // The option goes before FILE. All that follows the file name is a search.
    if (partial)
        arguments << QStringLiteral("--partial");
    ToolRun run;
    runTool(mDir.path(), arguments + QStringList{file} + searches, &run);
    if (QTest::currentTestFailed())
        return;
    compareRun(run, err, exitCode, out);
}

namespace {

// Holds what an ordinary read and write would lose: a declared encoding, a document type
// declaration with an entity, line ends of two characters, single quotes, two blanks before an
// attribute and an empty-element tag. A change that preserves the document has to leave all of
// this as it is outside the place it touches.
const char kSetFixture[] = "<?xml version='1.0' encoding='ISO-8859-1'?>\r\n"
                           "<!DOCTYPE app [<!ENTITY v '1'>]>\r\n"
                           "<app>\r\n"
                           "  <name  lang='en'>Old &v;</name>\r\n"
                           "  <size v=\"1\"/>\r\n"
                           "</app>\r\n";

} // namespace

void ToolTest::catPreserve()
{
    writeFixture(QStringLiteral("preserve.xml"), kSetFixture);
    ToolRun run;
    runTool(mDir.path(),
            {QStringLiteral("cat"), QStringLiteral("--preserve"), QStringLiteral("preserve.xml")},
            &run);
    if (QTest::currentTestFailed())
        return;
    // With --preserve the output is the input byte for byte, without the conversion, expansion and
    // new quotes of a plain cat.
    compareRun(run, QByteArray(), 0, kSetFixture);
    // The same ToolRun serves again, as runTool() replaces all three fields. Layout kept and
    // layout made anew contradict each other, so the pair of options is a usage error with code 2
    // and no output.
    runTool(mDir.path(),
            {QStringLiteral("cat"), QStringLiteral("--preserve"), QStringLiteral("--indent"),
             QStringLiteral("2"), QStringLiteral("preserve.xml")},
            &run);
    compareRun(run,
               "ornxml: options '--preserve' and '--indent' exclude each other (see 'ornxml "
               "--help')\n",
               2, QByteArray());
}

void ToolTest::set_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    // The file afterwards; null when it must not change.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("out");

    const QByteArray fixture(kSetFixture);
    // Gives the fixture with one passage replaced. The copy keeps the fixture whole for the next
    // row, and every other byte is expected unchanged.
    const auto with = [&fixture](const char* from, const char* to) {
        return QByteArray(fixture).replace(from, to);
    };
    // The file is in ISO-8859-1, so é is written as the byte E9, while the euro sign, which that
    // encoding lacks, becomes the reference &#x20AC;. The old text is replaced whole, its entity
    // reference included.
    QTest::newRow("a text, in the file's encoding")
        << QStringList{"set.xml", "app.name", QString::fromUtf8("N\xc3\xa9w \xe2\x82\xac")}
        << QByteArray() << 0 << with(">Old &v;<", ">N\xe9w &#x20AC;<") << QByteArray();
    QTest::newRow("an attribute") << QStringList{"--attribute", "v", "set.xml", "app.size", "2"}
                                  << QByteArray() << 0 << with("v=\"1\"", "v=\"2\"")
                                  << QByteArray();
    // An attribute that exists keeps its place and its single quotes and only its value changes.
    // <size> has no such attribute, so one is added after the others, in double quotes.
    QTest::newRow("two searches")
        << QStringList{"--attribute", "lang", "set.xml", "app.name", "de", "app.size", "x"}
        << QByteArray() << 0
        << with("lang='en'", "lang='de'").replace("<size v=\"1\"/>", "<size v=\"1\" lang=\"x\"/>")
        << QByteArray();
    // With "-o -" the changed document goes to standard output and the file stays as it was, which
    // the null value in the file column says.
    QTest::newRow("to standard output")
        << QStringList{"-o", "-", "set.xml", "app.name", "x"} << QByteArray() << 0 << QByteArray()
        << with(">Old &v;<", ">x<");
    // The first search does select an element, but the second does not, and then nothing is
    // written: the changes of one call are made together or not at all.
    QTest::newRow("a search that selects nothing leaves the file")
        << QStringList{"set.xml", "app.name", "x", "app.none", "y"}
        << QByteArray("ornxml: search 'app.none' selected nothing\n") << 1 << QByteArray()
        << QByteArray();
    QTest::newRow("an element that holds elements")
        << QStringList{"set.xml", "app", "x"}
        << QByteArray("ornxml: search 'app' selected an element that holds elements: its text "
                      "is not set\n")
        << 2 << QByteArray() << QByteArray();
    // A value can hold any character as a reference, but XML has no such way out for a name, so
    // this change has to be refused and the file left alone.
    QTest::newRow("a name the encoding cannot hold")
        << QStringList{"--attribute", QString::fromUtf8("\xe2\x82\xac"), "set.xml", "app", "x"}
        << QByteArray("ornxml: cannot write 'set.xml': the name \"\xe2\x82\xac\" holds a "
                      "character that the document's encoding (ISO-8859-1) cannot hold\n")
        << 2 << QByteArray() << QByteArray();
    QTest::newRow("a value without its search")
        << QStringList{"set.xml", "app.name"}
        << QByteArray("ornxml: set needs a FILE and pairs of SEARCH and VALUE (see 'ornxml "
                      "--help')\n")
        << 2 << QByteArray() << QByteArray();
    QTest::newRow("standard input without -o")
        << QStringList{"-", "app.name", "x"}
        << QByteArray("ornxml: set needs '-o OUT' to read standard input (see 'ornxml --help')\n")
        << 2 << QByteArray() << QByteArray();
    // set() recognizes this row by its name and starts get instead of set, so the two must be
    // changed together.
    QTest::newRow("--attribute without set")
        << QStringList{"--attribute", "v"}
        << QByteArray("ornxml: options '--attribute' and '--output' apply to set only (see "
                      "'ornxml --help')\n")
        << 2 << QByteArray() << QByteArray();
}

void ToolTest::set()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, out);
    // Written anew for each row, because a successful row changes the file.
    writeFixture(QStringLiteral("set.xml"), kSetFixture);
    QStringList command{QStringLiteral("set")};
    // For this one row the command becomes "get set.xml app", to which the row's "--attribute v"
    // is appended.
    if (QTest::currentDataTag() == QByteArray("--attribute without set"))
        command =
            QStringList{QStringLiteral("get"), QStringLiteral("set.xml"), QStringLiteral("app")};
    ToolRun run;
    runTool(mDir.path(), command + arguments, &run);
    if (QTest::currentTestFailed())
        return;
    compareRun(run, err, exitCode, out);
    QFile saved(mDir.filePath(QStringLiteral("set.xml")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The test is for null and not for empty: a row without a file value expects the fixture
    // unchanged. The file is compared in every row, so a failed command that wrote to it is
    // noticed too.
    QCOMPARE(saved.readAll(), file.isNull() ? QByteArray(kSetFixture) : file);
}

void ToolTest::xpath_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QStringList>("expressions");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");

    const QByteArray noError;
    auto missed = [](const char* expression) {
        return "ornxml: expression '" + QByteArray(expression) + "' selected nothing\n";
    };
    // Values of nodes, attributes among them, each on a line, in document order.
    QTest::newRow("attribute values") << kSample << false << QStringList{"//font/@size"}
                                      << QByteArray("10\n10\n12\n14\n") << 0 << noError;
    // Expressions see the tree as it is, without the platform selection that get applies, so the
    // win32 font is asked for by its attribute and a keys section by its position.
    QTest::newRow("element texts")
        << kSample << false << QStringList{"//font[@platform = 'win32']", "//keys[2]/quit"}
        << QByteArray("Segoe UI\nCtrl+Q\n") << 0 << noError;
    // An expression need not select nodes. A count, a name, a truth value and a quotient each give
    // one line, with a whole number printed without a fraction.
    QTest::newRow("number, string, boolean")
        << kSample << false
        << QStringList{"count(//font)", "name(/*)", "//labels/@lang = 'fr'", "1 div 3"}
        << QByteArray("4\napp\ntrue\n0.3333333333333333\n") << 0 << noError;
    QTest::newRow("comments are in the tree")
        << kSample << false << QStringList{"count(/comment())"} << QByteArray("1\n") << 0
        << noError;
    // string() of nothing is an empty string, which is a value: it gives an empty line and exit
    // code 0, unlike "//missing" alone, which would select nothing.
    QTest::newRow("an empty string is a value")
        << kSample << false << QStringList{"string(//missing)"} << QByteArray("\n") << 0 << noError;
    // Unlike get, xpath prints no empty line for a miss; only the message and the exit code tell
    // of it. An expression may give several lines, so the lines could not be matched with the
    // expressions anyway.
    QTest::newRow("a miss between hits")
        << kSample << false << QStringList{"/app/@name", "//colors", "//cache"}
        << QByteArray("Lumen\n~/.cache/lumen\n") << 1 << missed("//colors");
    // Syntax errors: each one with its offset, before the document is read.
    QTest::newRow("syntax error")
        << QStringLiteral("missing.xml") << false << QStringList{"//font", "//font[", "a b"}
        << QByteArray() << 2
        << QByteArray("ornxml: expression '//font[' at offset 7: expected an expression, found "
                      "end of expression\n"
                      "ornxml: expression 'a b' at offset 2: expected an operator, found 'b'\n");
    const QByteArray badError(
        "bad.xml:1:10: mismatched tag: expected </b> (opened at line 1, column 4), found </a>\n");
    QTest::newRow("not well-formed") << QStringLiteral("bad.xml") << false << QStringList{"//b"}
                                     << QByteArray() << 1 << badError;
    // The partial tree answers the expressions just as it does for get: the value found is
    // printed, and the miss is named after the read error.
    QTest::newRow("not well-formed, --partial")
        << QStringLiteral("bad.xml") << true << QStringList{"//b", "//c"} << QByteArray("t\n") << 1
        << badError + missed("//c");
}

void ToolTest::xpath()
{
    QFETCH(QString, file);
    QFETCH(bool, partial);
    QFETCH(QStringList, expressions);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);

    QStringList arguments{QStringLiteral("xpath")};
    if (partial)
        arguments << QStringLiteral("--partial");
    ToolRun run;
    runTool(mDir.path(), arguments + QStringList{file} + expressions, &run);
    if (QTest::currentTestFailed())
        return;
    compareRun(run, err, exitCode, out);
}

void ToolTest::standardInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    const QByteArray noError;
    QTest::newRow("empty input") << QStringList{"check", "-"} << QByteArray() << 0 << 1
                                 << QByteArray() << QByteArray("<stdin>:1:1: no element found\n");
    QTest::newRow("not well-formed")
        << QStringList{"check", "-"} << QByteArray("<a><b>t</a>") << 0 << 1 << QByteArray()
        << QByteArray("<stdin>:1:10: mismatched tag: expected </b> (opened at line 1, column 4), "
                      "found </a>\n");
    // "-" may stand anywhere among the files, and the messages follow the order of the arguments.
    // <stdin> is the name shown for it.
    QTest::newRow("beside a file") << QStringList{"check", "good.xml", "-", "bad.xml"}
                                   << QByteArray("<a>") << 0 << 1 << QByteArray()
                                   << QByteArray("<stdin>:1:4: no element found\n"
                                                 "bad.xml:1:10: mismatched tag: expected </b> "
                                                 "(opened at line 1, column 4), found </a>\n");

    QTest::newRow("check") << QStringList{"check", "-"} << QByteArray("<a/>") << 0 << 0
                           << QByteArray() << noError;
    QTest::newRow("cat") << QStringList{"cat", "-"} << QByteArray("<a x='1'>y</a>") << 0 << 0
                         << xmlDeclaration() + "<a x=\"1\">y</a>" << noError;
    QTest::newRow("tree") << QStringList{"tree", "-"} << QByteArray("<a x='1'>y</a>") << 0 << 0
                          << QByteArray("a x=\"1\"\n  \"y\"\n") << noError;
    QTest::newRow("get") << QStringList{"get", "-", "a.b"} << QByteArray("<a><b>y</b></a>") << 0
                         << 0 << QByteArray("y\n") << noError;
    // The declaration takes 43 columns and "<a>" 44 to 46, so the byte E9 stands at column 47. The
    // messages below quote the encoding's name in the document's own spelling, in small letters.
    const QByteArray latin1("<?xml version='1.0' encoding='iso-8859-1'?><a>\xe9</a>");
    QTest::newRow("check, declared encoding")
        << QStringList{"check", "-"} << latin1 << 0 << 0 << QByteArray() << noError;
    QTest::newRow("check, entity left out")
        << QStringList{"check", "-"} << QByteArray("<!DOCTYPE a SYSTEM 'a.dtd'><a>&e;</a>") << 0
        << 0 << QByteArray()
        << QByteArray("<stdin>: warning: entity references left out (the entities are not "
                      "loaded): e\n");
    QTest::newRow("check --utf8, declared encoding")
        << QStringList{"check", "--utf8", "-"} << latin1 << 0 << 1 << QByteArray()
        << QByteArray("<stdin>:1:47: not well-formed (invalid token) (the document declares "
                      "encoding 'iso-8859-1'; it was read as UTF-8)\n");
    QTest::newRow("get --utf8, declared encoding")
        << QStringList{"get", "--utf8", "-", "a"} << latin1 << 0 << 1 << QByteArray()
        << QByteArray("<stdin>:1:47: not well-formed (invalid token) (the document declares "
                      "encoding 'iso-8859-1'; it was read as UTF-8)\n");
    QTest::newRow("cat --comments --indent 1")
        << QStringList{"cat", "--comments", "--indent", "1", "-"}
        << QByteArray("<a><!--x--><b/></a>") << 0 << 0
        << xmlDeclaration() + "<a>\n <!--x-->\n <b></b>\n</a>\n"
        << noError;
    QTest::newRow("tree --comments")
        << QStringList{"tree", "--comments", "-"} << QByteArray("<a><?p?></a>") << 0 << 0
        << QByteArray("a\n  <?p?>\n") << noError;
    // For 300 ms the pipe is open and empty. The tool has to wait for the end of input, not stop
    // at the first moment without data.
    QTest::newRow("input arriving late")
        << QStringList{"get", "-", "a.b"} << QByteArray("<a><b>late</b></a>") << 300 << 0
        << QByteArray("late\n") << noError;
    // 20,000 lines of 19 bytes make 380,000 bytes, and the element asked for is the last one, so
    // the search succeeds only if all of the input has been read.
    QTest::newRow("more than a pipe holds")
        << QStringList{"get", "-", "a.end"}
        << "<a>" + QByteArray("<b>filler text</b>\n").repeated(20000) + "<end>z</end></a>" << 0 << 0
        << QByteArray("z\n") << noError;
}

void ToolTest::standardInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, delayMs);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    ToolRun run;
    runTool(mDir.path(), arguments, &run, input, delayMs);
    if (QTest::currentTestFailed())
        return;
    compareRun(run, err, exitCode, out);
}

void ToolTest::endlessInput_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // The input never ends; the tool ends at the first error in it.
    QTest::newRow("zeros on standard input")
        << QStringLiteral("tool check - < /dev/zero") << 1 << QByteArray()
        << QByteArray("<stdin>:1:1: not well-formed (invalid token)\n");
    QTest::newRow("zeros as a file")
        << QStringLiteral("tool check /dev/zero") << 1 << QByteArray()
        << QByteArray("/dev/zero:1:1: not well-formed (invalid token)\n");
    // yes writes "y" and a line feed for as long as someone reads. The first letter already breaks
    // the syntax, so the tool has to stop there, and its exit ends the pipe.
    QTest::newRow("a pipe that never closes")
        << QStringLiteral("yes | tool check -") << 1 << QByteArray()
        << QByteArray("<stdin>:1:1: syntax error\n");
    // "<a/>" takes columns 1 to 4, so the first "y" after it stands at 5. A complete document
    // element does not end the reading: what follows it must be checked too.
    QTest::newRow("junk after the document element")
        << QStringLiteral("{ printf '<a/>'; yes; } | tool check -") << 1 << QByteArray()
        << QByteArray("<stdin>:1:5: junk after document element\n");
    QTest::newRow("get") << QStringLiteral("yes | tool get - a") << 1 << QByteArray()
                         << QByteArray("<stdin>:1:1: syntax error\n");
    // The elements read before the error are printed although the input would go on: an error ends
    // the reading also when the tree is wanted.
    QTest::newRow("tree --partial, error after some elements")
        << QStringLiteral("{ printf '<a><b>t</a>'; yes; } | tool tree --partial -") << 1
        << QByteArray("a\n  b\n    \"t\"\n")
        << QByteArray("<stdin>:1:10: mismatched tag: expected </b> (opened at line 1, column 4), "
                      "found </a>\n");
}

void ToolTest::endlessInput()
{
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    ToolRun run;
    // The cap of 2,000,000 KiB, about 2 GB, stands before the script and so holds for all of its
    // processes. It is far above what a tool needs that stops at the first error.
    runScript(mDir.path(), addressSpaceCap(2000000) + script, &run);
    if (QTest::currentTestFailed())
        return;
    compareRun(run, err, exitCode, out);
}

void ToolTest::outOfMemory_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("capKibibytes");
    QTest::addColumn<QByteArray>("err");

    // Well-formed as far as it goes, and endless: its tree outgrows any memory while
    // read. Checking it alone takes no more memory as it goes (checkMemory), except for
    // a token that Expat must hold whole.
    const QByteArray whileRead("ornxml: cannot read standard input: out of memory\n");
    // tr removes the line feeds, so the input is a single text that never ends, and the one string
    // that holds it outgrows the cap.
    QTest::newRow("text") << QStringLiteral("{ printf '<a>'; yes | tr -d '\\n'; }")
                          << QStringLiteral("cat -") << 300000 << whileRead;
    // check builds no tree, but the parser must have an attribute value complete before it can
    // pass it on, so an endless one exhausts even this command.
    QTest::newRow("attribute value, held by Expat")
        << QStringLiteral("{ printf \"<a v='\"; yes | tr -d '\\n'; }") << QStringLiteral("check -")
        << 300000 << whileRead;
    QTest::newRow("elements") << QStringLiteral("{ printf '<a>'; yes '<b/>'; }")
                              << QStringLiteral("get - a.b") << 300000 << whileRead;
    // Six million children of one element: the list they are handed over in at its end
    // tag is the allocation that fails, which Qt 6 alone would not report.
    QTest::newRow("elements, handed to their parent at its end")
        << QStringLiteral("{ printf '<a>'; yes '<b/>' | head -n 6000000; printf '</a>'; }")
        << QStringLiteral("cat -") << 300000 << whileRead;
    QTest::newRow("elements, tree") << QStringLiteral("{ printf '<a>'; yes '<b/>'; }")
                                    << QStringLiteral("tree -") << 300000 << whileRead;
    // Running out of memory is not an error in the document, so --partial does not turn it into a
    // partial answer.
    QTest::newRow("elements, get --partial")
        << QStringLiteral("{ printf '<a>'; yes '<b k=\"v\"/>'; }")
        << QStringLiteral("get --partial - a.b") << 300000 << whileRead;
    // Two texts of 50,000,000 characters: read in about 350 MB, while their text
    // content, joined and converted for printing, needs more than 800 MB.
    QTest::newRow("after the read, in the tool")
        << QStringLiteral("{ printf '<a>'; head -c 50000000 /dev/zero | tr '\\0' x; printf '<b/>';"
                          " head -c 50000000 /dev/zero | tr '\\0' y; printf '</a>'; }")
        << QStringLiteral("get - a") << 500000 << QByteArray("ornxml: out of memory\n");
}

void ToolTest::outOfMemory()
{
    QFETCH(QString, input);
    QFETCH(QString, command);
    QFETCH(int, capKibibytes);
    QFETCH(QByteArray, err);

    // QSKIP without a second argument is not pedantic-clean with clang.
    if (underSanitizer()) {
        QTest::qSkip("a sanitizer's address space does not fit under a cap", __FILE__, __LINE__);
        return;
    }
    const QString cap = QStringLiteral("ulimit -v %1").arg(capKibibytes);
    // Tries the limit in a shell of its own, where it ends with that shell. A result other than 0
    // means the limit cannot be set, and the rows would then feed endless input to a tool without
    // a cap.
    if (QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), cap}) != 0) {
        QTest::qSkip("ulimit -v is not available", __FILE__, __LINE__);
        return;
    }
    ToolRun run;
    // Gives a script such as "{ yes; } | { ulimit -v 300000 && tool cat -; }". The cap is set
    // inside the right-hand group, so it binds the tool and not the commands that make the input,
    // and "&&" keeps the tool from starting without it.
    runScript(mDir.path(),
              input + QStringLiteral(" | { ") + cap + QStringLiteral(" && tool ") + command
                  + QStringLiteral("; }"),
              &run);
    if (QTest::currentTestFailed())
        return;
    // Standard output is not compared. What counts is that the tool ends with its own message and
    // exit code 2, and not by a signal.
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, 2);
}

void ToolTest::usageAndInputErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The messages are given without their line feed, which usageAndInputErrors() appends. Every
    // row expects exit code 2 and an empty standard output, so there are no columns for these.
    QTest::addColumn<QByteArray>("err");

    // Usage errors.
    QTest::newRow("no arguments") << QStringList{}
                                  << QByteArray("ornxml: no command given (see 'ornxml --help')");
    QTest::newRow("option without command")
        << QStringList{"--partial"} << QByteArray("ornxml: no command given (see 'ornxml --help')");
    QTest::newRow("unknown command")
        << QStringList{"cut", "good.xml"}
        << QByteArray("ornxml: unknown command 'cut' (see 'ornxml --help')");
    QTest::newRow("unknown option")
        << QStringList{"cat", "--pretty", "good.xml"}
        << QByteArray("ornxml: unknown option '--pretty' (see 'ornxml --help')");
    QTest::newRow("unknown short option")
        << QStringList{"cat", "-x", "good.xml"}
        << QByteArray("ornxml: unknown option '-x' (see 'ornxml --help')");
    // The argument is refused and quoted as a whole: the known letter h in it does not bring up
    // the help.
    QTest::newRow("unknown short option bundled with a known one")
        << QStringList{"-hx"} << QByteArray("ornxml: unknown option '-hx' (see 'ornxml --help')");
    QTest::newRow("long option with one dash")
        << QStringList{"get", "-partial", "good.xml", "a"}
        << QByteArray("ornxml: unknown option '-partial' (see 'ornxml --help')");
    QTest::newRow("option with a value it does not take")
        << QStringList{"tree", "--partial=yes", "good.xml"}
        << QByteArray("ornxml: unknown option '--partial=yes' (see 'ornxml --help')");
    QTest::newRow("unknown option not ASCII, quoted as given")
        << QStringList{QString::fromUtf8("--m\xc3\xbcll")}
        << QByteArray("ornxml: unknown option '--m\xc3\xbcll' (see 'ornxml --help')");
    // Arguments are judged from left to right, so the unknown option is met first. help_data() has
    // the opposite order, where the help wins.
    QTest::newRow("unknown option before --help")
        << QStringList{"--pretty", "--help"}
        << QByteArray("ornxml: unknown option '--pretty' (see 'ornxml --help')");
    QTest::newRow("cat without FILE")
        << QStringList{"cat"} << QByteArray("ornxml: cat needs a FILE (see 'ornxml --help')");
    QTest::newRow("cat with two FILEs")
        << QStringList{"cat", "good.xml", "good.xml"}
        << QByteArray("ornxml: cat takes one FILE (see 'ornxml --help')");
    QTest::newRow("tree without FILE")
        << QStringList{"tree"} << QByteArray("ornxml: tree needs a FILE (see 'ornxml --help')");
    QTest::newRow("check without FILE")
        << QStringList{"check"}
        << QByteArray("ornxml: check needs at least one FILE (see 'ornxml --help')");
    QTest::newRow("get without FILE")
        << QStringList{"get"}
        << QByteArray("ornxml: get needs a FILE and at least one SEARCH (see 'ornxml --help')");
    QTest::newRow("get without SEARCH")
        << QStringList{"get", "good.xml"}
        << QByteArray("ornxml: get needs a FILE and at least one SEARCH (see 'ornxml --help')");
    QTest::newRow("--partial with cat")
        << QStringList{"cat", "--partial", "good.xml"}
        << QByteArray("ornxml: option '--partial' applies to get, tree and xpath only (see "
                      "'ornxml --help')");
    const QByteArray commentsOnly("ornxml: option '--comments' applies to cat and tree only (see "
                                  "'ornxml --help')");
    QTest::newRow("--comments with get")
        << QStringList{"get", "--comments", "good.xml", "a"} << commentsOnly;
    QTest::newRow("--comments with check")
        << QStringList{"check", "--comments", "good.xml"} << commentsOnly;
    const QByteArray indentOnly("ornxml: option '--indent' applies to cat only (see 'ornxml "
                                "--help')");
    QTest::newRow("--indent with tree")
        << QStringList{"tree", "--indent", "2", "good.xml"} << indentOnly;
    QTest::newRow("--indent with get")
        << QStringList{"get", "--indent=2", "good.xml", "a"} << indentOnly;
    QTest::newRow("--indent with check")
        << QStringList{"check", "good.xml", "--indent", "2"} << indentOnly;
    QTest::newRow("--utf8 with a value")
        << QStringList{"check", "--utf8=yes", "good.xml"}
        << QByteArray("ornxml: unknown option '--utf8=yes' (see 'ornxml --help')");

    // --indent takes a number of spaces, digits only; the value is the next argument
    // whatever it looks like.
    const auto badIndent = [](const QByteArray& value) {
        return "ornxml: option '--indent' takes a number from 0 to 2147483647, not '" + value
               + "' (see 'ornxml --help')";
    };
    QTest::newRow("--indent, letters")
        << QStringList{"cat", "--indent", "two", "good.xml"} << badIndent("two");
    QTest::newRow("--indent, negative")
        << QStringList{"cat", "--indent", "-1", "good.xml"} << badIndent("-1");
    QTest::newRow("--indent, plus sign")
        << QStringList{"cat", "--indent", "+2", "good.xml"} << badIndent("+2");
    QTest::newRow("--indent, blank before")
        << QStringList{"cat", "--indent", " 2", "good.xml"} << badIndent(" 2");
    QTest::newRow("--indent, blank after")
        << QStringList{"cat", "--indent=2 ", "good.xml"} << badIndent("2 ");
    QTest::newRow("--indent, fraction")
        << QStringList{"cat", "--indent=1.5", "good.xml"} << badIndent("1.5");
    QTest::newRow("--indent, empty")
        << QStringList{"cat", "--indent=", "good.xml"} << badIndent("");
    // This is 2 to the power of 31, one more than the largest number the message allows, so it
    // must be refused and not wrap round to a negative number.
    QTest::newRow("--indent, beyond an int")
        << QStringList{"cat", "--indent", "2147483648", "good.xml"} << badIndent("2147483648");
    // The two bytes are U+0662, the Arabic-Indic digit two. Unicode counts it as a digit, so a
    // test that asks for any digit would let it pass.
    QTest::newRow("--indent, digits not ASCII")
        << QStringList{"cat", "--indent", QString::fromUtf8("\xd9\xa2"), "good.xml"}
        << badIndent("\xd9\xa2");
    QTest::newRow("--indent, the file taken for its value")
        << QStringList{"cat", "--indent", "good.xml"} << badIndent("good.xml");
    // "--help" is consumed as the value of --indent, so it is reported as a bad number and no help
    // is shown.
    QTest::newRow("--indent, an option taken for its value")
        << QStringList{"cat", "--indent", "--help", "good.xml"} << badIndent("--help");
    // A later good value does not cover up an earlier bad one, although the last value is the one
    // that is used.
    QTest::newRow("--indent, one bad among good ones")
        << QStringList{"cat", "--indent", "x", "--indent=2", "good.xml"} << badIndent("x");
    QTest::newRow("--indent without a value")
        << QStringList{"cat", "good.xml", "--indent"}
        << QByteArray("ornxml: option '--indent' needs a number (see 'ornxml --help')");
    // The first "--pretty" is the value of --indent and the second is an option. The message names
    // the unknown option and not the bad number, so unknown options come first.
    QTest::newRow("unknown option after --indent and its value")
        << QStringList{"cat", "--indent", "--pretty", "--pretty", "good.xml"}
        << QByteArray("ornxml: unknown option '--pretty' (see 'ornxml --help')");

    // Inputs that cannot be read.
    QTest::newRow("missing file")
        << QStringList{"cat", "missing.xml"}
        << QByteArray("ornxml: cannot open 'missing.xml': No such file or directory");
    QTest::newRow("missing file not ASCII")
        << QStringList{"check", QString::fromUtf8("gr\xc3\xbcn.xml")}
        << QByteArray("ornxml: cannot open 'gr\xc3\xbcn.xml': No such file or directory");
    QTest::newRow("missing file for get")
        << QStringList{"get", "missing.xml", "a"}
        << QByteArray("ornxml: cannot open 'missing.xml': No such file or directory");
    QTest::newRow("directory") << QStringList{"tree", "folder"}
                               << QByteArray("ornxml: cannot open 'folder': Is a directory");
    QTest::newRow("permission denied")
        << QStringList{"check", "locked.xml"}
        << QByteArray("ornxml: cannot open 'locked.xml': Permission denied");
    // After "--" every argument is a plain word, so "--help" is looked for as a file.
    QTest::newRow("file named like an option, after --")
        << QStringList{"cat", "--", "--help"}
        << QByteArray("ornxml: cannot open '--help': No such file or directory");
}

void ToolTest::usageAndInputErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, err);

    if (arguments.contains(QStringLiteral("locked.xml"))) {
        QFile locked(mDir.filePath(QStringLiteral("locked.xml")));
        // The attempt shows directly whether the permissions bind the user who runs the test, as
        // they do not bind root. If the file opens here, the tool could open it too, and the
        // expected message would not come.
        if (locked.open(QIODevice::ReadOnly)) {
            // QSKIP without a second argument is not pedantic-clean with clang.
            QTest::qSkip("file permissions do not apply to this user", __FILE__, __LINE__);
            return;
        }
    }
    ToolRun run;
    runTool(mDir.path(), arguments, &run);
    if (QTest::currentTestFailed())
        return;
    compareRun(run, err + '\n', 2, QByteArray());
}

void ToolTest::help_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("after a command") << QStringList{"get", "--help"};
    // The file is not opened once help is asked for, so the missing one causes no error and the
    // exit code is 0.
    QTest::newRow("beside a missing file") << QStringList{"cat", "missing.xml", "--help"};
    // The first of help and version wins, also over a later unknown option.
    QTest::newRow("before -V") << QStringList{"--help", "-V"};
    QTest::newRow("before an unknown option") << QStringList{"-h", "--pretty"};
}

void ToolTest::help()
{
    QFETCH(QStringList, arguments);

    ToolRun run;
    runTool(mDir.path(), arguments, &run);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    // Only the beginning and the names of some commands and options are checked, so the wording
    // around them can change freely. A failure prints the whole output here, and the absent piece
    // in the loops below.
    QVERIFY2(run.out.startsWith("Usage: ornxml "), run.out.constData());
    for (const char* command : {"cat FILE", "check FILE...", "tree FILE", "get FILE SEARCH..."})
        QVERIFY2(run.out.contains(command), command);
    for (const char* option :
         {"--comments", "--indent N", "--partial", "--utf8", "-h, --help", "-V, --version"})
        QVERIFY2(run.out.contains(option), option);
}

void ToolTest::version_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("--version") << QStringList{"--version"};
    QTest::newRow("-V") << QStringList{"-V"};
    QTest::newRow("after a command") << QStringList{"tree", "good.xml", "-V"};
    // Together with the row "before -V" in help_data() this fixes the rule for both orders: the
    // option that comes first decides.
    QTest::newRow("before --help") << QStringList{"-V", "--help"};
    QTest::newRow("before an unknown option") << QStringList{"--version", "-x"};
}

void ToolTest::version()
{
    QFETCH(QStringList, arguments);

    ToolRun run;
    runTool(mDir.path(), arguments, &run);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    // The brackets capture the tool's version, the parser's and Qt's, which are compared one by
    // one below. The line feed in the pattern demands that the output ends with one.
    const QRegularExpression shape(
        QStringLiteral("^ornxml (\\d+\\.\\d+\\.\\d+) \\((.+), Qt (.+)\\)\n$"));
    const QRegularExpressionMatch match = shape.match(QString::fromUtf8(run.out));
    QVERIFY2(match.hasMatch(), run.out.constData());
    // The tool is the library's own: it has the version of the library it was built with.
    QCOMPARE(match.captured(1), QStringLiteral(ORNXML_VERSION_STR));
    // This and the next check take the versions from the libraries loaded in this process, so they
    // hold only if the tool runs with the same Expat and the same Qt as the test.
    QCOMPARE(match.captured(2), QString::fromUtf8(XML_ExpatVersion()));
    QCOMPARE(match.captured(3), QString::fromUtf8(qVersion()));
}

void ToolTest::outputError_data()
{
    QTest::addColumn<QStringList>("arguments");

    // The rows cover output of different lengths, from a whole document down to a single line. A
    // short output may sit in a buffer until the end, so the tool has to notice an error that
    // appears only when the buffer is written out.
    QTest::newRow("cat") << QStringList{"cat", kSample};
    QTest::newRow("cat --comments --indent 2")
        << QStringList{"cat", "--comments", "--indent", "2", kSample};
    QTest::newRow("tree") << QStringList{"tree", kSample};
    QTest::newRow("get") << QStringList{"get", kSample, "app.paths.data"};
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("--version") << QStringList{"--version"};
    QTest::newRow("-V") << QStringList{"-V"};
}

void ToolTest::outputError()
{
    QFETCH(QStringList, arguments);

    if (!QFile::exists(QStringLiteral("/dev/full"))) {
        QTest::qSkip("no /dev/full on this system", __FILE__, __LINE__);
        return;
    }
    ToolRun run;
    // The device opens normally and refuses every write, so the failure comes while printing and
    // not at the start. The tool's standard output goes there, which leaves only the message and
    // the exit code to compare.
    runTool(mDir.path(), arguments, &run, QByteArray(), 0, QStringLiteral("/dev/full"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(run.err, QByteArray(kNoSpace));
    QCOMPARE(run.exitCode, 2);
}

// Supplies main() with a QCoreApplication, so no display is needed, and calls ToolTest::initMain()
// before that object exists. The include after it brings in the meta-object code, which a class
// with Q_OBJECT needs when it is defined in a source file.
QTEST_GUILESS_MAIN(ToolTest)
#include "tst_tool.moc"
