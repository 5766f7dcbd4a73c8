// SPDX-License-Identifier: MIT
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <ornxml.h>

#include "filesizelimit.h"
#include "skip.h"
#include "testutil.h"

namespace {

// An unreadable file gives the marker text, so a check against expected content fails and shows
// why, while an empty file still gives an empty array.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot open)");
}

// Opening for writing cuts an existing file to nothing first. The QFile closes as it goes out of
// scope, so the bytes have left its buffer before the caller changes the mode or saves over the
// file.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The bytes of a path as the system calls take them. Callers use constData() on the temporary
// inside one call expression, which is as long as the temporary lives; storing that pointer would
// leave it dangling.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// When the call fails, the mode is 0, which matches none of the S_ISREG, S_ISDIR, S_ISLNK, S_ISCHR
// or S_ISFIFO tests, so a missing file fails the type checks below without a separate error path.
// With followLinks false the link itself is described, which is how the tests see that a link is
// still a link.
struct stat statOf(const QString& path, bool followLinks = true)
{
    struct stat st = {};
    const int result = followLinks ? ::stat(native(path).constData(), &st)
                                   : ::lstat(native(path).constData(), &st);
    if (result != 0)
        st.st_mode = 0;
    return st;
}

// Every name in the directory, the hidden ones too: a temporary file left behind shows.
QStringList entries(const QString& dir)
{
    // QDir::System is what makes FIFOs and dangling links show up. Sorting by name gives a fixed
    // order, so the result can be compared with a literal list.
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Every name below \a dir, links not followed.
QStringList allEntries(const QString& dir)
{
    // A link to a directory is listed but not entered, so a file reachable through such a link is
    // counted once. Dangling links count too, which the before and after totals in
    // followsSymbolicLinks() rely on.
    QStringList names;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next();
    return names;
}

// The text that the document is expected to report for a failed system call. It is made at run
// time, since strerror() can word it differently by locale.
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// \a count elements with a little text each: 200 make about 6 KB, which a QFile buffers
// whole; 20000 about 700 KB.
QByteArray items(int count)
{
    // The text grows with the digits of n: an element takes 28 to 30 bytes below 1000, so 400 of
    // them come to a little under 12000 bytes.
    QByteArray xml = "<a>";
    for (int i = 0; i < count; ++i)
        xml += "<item n='" + QByteArray::number(i) + "'>some text</item>";
    return xml + "</a>";
}

// A negative indent selects the overload without an indent argument, so one data column drives
// both forms of the call.
bool save(TOrnXmlDocument& document, const QString& path, int indent)
{
    return indent < 0 ? document.save(path) : document.save(path, indent);
}

// Writes the document to memory with the same choice of overload as save(). The result is the
// reference that the bytes found in files and pipes are compared with.
QByteArray written(TOrnXmlDocument& document, int indent)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (indent < 0)
        document.write(buffer);
    else
        document.write(buffer, indent);
    return buffer.data();
}

// A 128 KiB tmpfs on \a dir, in a mount namespace of the test's own so that nothing of
// it outlives the process; only root can make one. Unmounted when the object goes.
class SmallTmpfs
{
public:
    // The directory must exist already. The namespace is entered once per process and the outcome
    // remembered, so later objects only mount. Making the whole tree private, recursively, keeps
    // the mounts from spreading back to the namespace the process came from. If either step fails,
    // mounted() is false and the test skips.
    explicit SmallTmpfs(const QString& dir) : mDir(native(dir))
    {
        static const bool ownNamespace =
            ::unshare(CLONE_NEWNS) == 0
            && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        mMounted =
            ownNamespace && ::mount("ornxml-test", mDir.constData(), "tmpfs", 0, "size=128k") == 0;
    }
    // Unmounts only what this object mounted. MNT_DETACH takes the mount out of the tree even
    // while something in it is still open, so that the temporary directory around it can be
    // removed afterwards.
    ~SmallTmpfs()
    {
        if (mMounted)
            ::umount2(mDir.constData(), MNT_DETACH);
    }
    // A copy would unmount the same directory a second time, so copying is ruled out.
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mMounted; }

private:
    QByteArray mDir;
    bool mMounted = false;
};

// Fills the file system of \a path up: writes until the disk refuses.
void fillUp(const QString& path)
{
    // Unbuffered, so that the result of each write is the kernel's answer and not that of a
    // buffer. The file stays behind after the return and keeps the space taken. This ends only on
    // a file system with a bound: 128 KiB is at most 32 of these blocks.
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    // The last, partial page too.
    while (filler.write("x", 1) == 1) {
    }
}

} // namespace

// The two ways a write is refused: a limit on the size of one file, expected as EFBIG, and a file
// system without free space, expected as ENOSPC.
enum class FullDisk { FileSizeLimit, Tmpfs };
// Test data travels in QVariants, so an enum used as a column type has to be known to the
// meta-type system.
Q_DECLARE_METATYPE(FullDisk)

class TestSave : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot once for each row that the slot of the same name with _data added has
    // set up; a slot without such a partner runs once.
    void fullDisk_data();
    void fullDisk();
    void writeFlushesAFile_data();
    void writeFlushesAFile();

    void notARegularFile_data();
    void notARegularFile();
    void directoryRefused_data();
    void directoryRefused();
    void keepsMode_data();
    void keepsMode();
    void newFileTakesTheUmask();
    void keepsOwnerAndGroup();
    void followsSymbolicLinks_data();
    void followsSymbolicLinks();
    void hardLinkKeepsOldContent();
    void unwritableTree_data();
    void unwritableTree();
};

// --- a disk that fills up -------------------------------------------------------------

void TestSave::fullDisk_data()
{
    // The indent column uses -1 for a save without an indent argument, as save() and written()
    // above read it.
    QTest::addColumn<FullDisk>("disk");
    QTest::addColumn<int>("elements");
    QTest::addColumn<int>("indent");

    // A document that a file's buffer holds whole: only the last flush meets the limit.
    QTest::newRow("size limit, last block, flat") << FullDisk::FileSizeLimit << 400 << -1;
    QTest::newRow("size limit, last block, indented") << FullDisk::FileSizeLimit << 400 << 2;
    // About 700 KB go through the buffer many times over, so the refusal comes in the middle of
    // writing and not at the final flush.
    QTest::newRow("size limit, part way, flat") << FullDisk::FileSizeLimit << 20000 << -1;
    QTest::newRow("size limit, part way, indented") << FullDisk::FileSizeLimit << 20000 << 2;
    // About 6 KB fit a file's buffer whole, so on the full tmpfs the refusal can stay hidden until
    // the buffer is sent.
    QTest::newRow("full tmpfs, flat") << FullDisk::Tmpfs << 200 << -1;
    QTest::newRow("full tmpfs, indented") << FullDisk::Tmpfs << 200 << 2;
}

// Both branches put an old file in place, make the save fail and collect what is left in the same
// four variables, so that one set of checks at the end serves both: the save reports the error,
// the old content is intact and no temporary file remains.
void TestSave::fullDisk()
{
    QFETCH(FullDisk, disk);
    QFETCH(int, elements);
    QFETCH(int, indent);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TOrnXmlDocument document;
    QVERIFY(readInto(document, items(elements)));
    const QByteArray old = "<config><option name='colour'>blue</option></config>";

    // Starts as true, so the final check depends on a save that has really reported failure.
    bool saved = true;
    int expected = 0;
    QStringList left;
    QByteArray kept;
    if (disk == FullDisk::FileSizeLimit) {
        const QString path = dir.filePath(QStringLiteral("config.xml"));
        QVERIFY(writeFile(path, old));
        {
            // 8192 bytes lie below even the 400-element document, which writeFlushesAFile()
            // confirms is longer once written. The object's block holds the save and little else,
            // so the listing and the checks come after its scope has ended.
            const FileSizeLimit limit(8192);
            if (!limit.active())
                return ORNXML_SKIP("no file size limit can be set");
            saved = save(document, path, indent);
        }
        expected = EFBIG;
        left = entries(dir.path());
        kept = fileContent(path);
    } else {
        const QString mountPoint = dir.filePath(QStringLiteral("small"));
        // A mount needs an existing directory. The SmallTmpfs is declared in this inner block, so
        // it is unmounted before the QTemporaryDir outside goes and removes the tree.
        QVERIFY(QDir().mkpath(mountPoint));
        const SmallTmpfs tmpfs(mountPoint);
        if (!tmpfs.mounted())
            return ORNXML_SKIP("no tmpfs can be mounted here (root only)");
        const QString path = mountPoint + QStringLiteral("/config.xml");
        QVERIFY(writeFile(path, old));
        // The order matters: the old file needs its space first, and only then is the rest taken,
        // so the save finds no room for the new content.
        fillUp(mountPoint + QStringLiteral("/filler"));
        saved = save(document, path, indent);
        expected = ENOSPC;
        // Read while the tmpfs is still mounted: at the end of this block its files are gone. The
        // filler belongs to the test, so it is taken off the list before the comparison.
        left = entries(mountPoint);
        left.removeOne(QStringLiteral("filler"));
        kept = fileContent(path);
    }
    QVERIFY(!saved);
    QCOMPARE(document.errorString(), errnoText(expected));
    // The failure concerns the disk and no place in the XML, so the line is expected to be 0.
    QCOMPARE(document.errorLine(), 0);
    QCOMPARE(kept, old);
    QCOMPARE(left, QStringList{QStringLiteral("config.xml")});
}

void TestSave::writeFlushesAFile_data()
{
    QTest::addColumn<int>("indent");
    QTest::newRow("flat") << -1;
    QTest::newRow("indented") << 2;
}

// A QFile keeps the last block in its buffer: write() must send it, and tell when the
// disk refused it.
void TestSave::writeFlushesAFile()
{
    QFETCH(int, indent);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TOrnXmlDocument document;
    QVERIFY(readInto(document, items(400)));
    const QByteArray bytes = written(document, indent);
    // The length has to lie between two marks: above 8192, or the size limit further down would
    // not be met, and below 16384, so that the QFile can hold the document whole and only a flush
    // brings the refusal to light.
    QVERIFY(bytes.size() > 8192 && bytes.size() < 16384);

    const QString path = dir.filePath(QStringLiteral("out.xml"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(indent < 0 ? document.write(file) : document.write(file, indent));
        // On the disk before the file is closed.
        QCOMPARE(fileContent(path), bytes);
    }

    // Opening the same path again empties it, so the second write starts from offset 0 and runs
    // into the limit before its end.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    bool result = true;
    {
        const FileSizeLimit limit(8192);
        if (!limit.active())
            return ORNXML_SKIP("no file size limit can be set");
        result = indent < 0 ? document.write(file) : document.write(file, indent);
    }
    // The failure has to show in both places: in the return value of write() and in the error
    // state of the QFile that the caller handed over.
    QVERIFY(!result);
    QCOMPARE(file.error(), QFileDevice::WriteError);
}

// --- what is not a regular file -------------------------------------------------------

enum class Special { Fifo, CharacterDevice, DescriptorLink, ProcDescriptor, StandardOutput };
// Needed for the same reason as for FullDisk: the value is fetched from a test data column.
Q_DECLARE_METATYPE(Special)

void TestSave::notARegularFile_data()
{
    QTest::addColumn<Special>("special");
    QTest::addColumn<int>("indent");

    QTest::newRow("fifo") << Special::Fifo << -1;
    QTest::newRow("fifo, indented") << Special::Fifo << 2;
    QTest::newRow("character device") << Special::CharacterDevice << -1;
    QTest::newRow("/dev/fd/N on a file") << Special::DescriptorLink << -1;
    QTest::newRow("/proc/self/fd/N on a file") << Special::ProcDescriptor << 2;
    QTest::newRow("/dev/stdout on a file") << Special::StandardOutput << -1;
}

// Each case saves to a path that must be written through and not replaced by a new file. The cases
// differ in how the bytes are collected, but compare with the same in-memory reference, and a case
// that ran through its checks leaves by break to the common check at the end.
void TestSave::notARegularFile()
{
    QFETCH(Special, special);
    QFETCH(int, indent);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TOrnXmlDocument document;
    QVERIFY(readInto(document, "<a><b>text</b><c/></a>"));
    const QByteArray bytes = written(document, indent);

    switch (special) {
    case Special::Fifo: {
        const QString path = dir.filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(native(path).constData(), 0600), 0);
        // Open for reading first, so that the save does not wait for a reader; the
        // document is small enough for the pipe to hold.
        const int reader = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        // The result is kept and checked only after the pipe has been drained and the reader
        // closed, since a failing check returns from the function at once.
        const bool saved = save(document, path, indent);
        QByteArray received;
        char block[4096];
        // The loop ends when read() gives 0, the pipe being empty with no writer left, or -1,
        // which a non-blocking reader gets if a writer still has the pipe open. Either way it
        // cannot hang.
        for (ssize_t got; (got = ::read(reader, block, sizeof block)) > 0;)
            received.append(block, int(got));
        ::close(reader);
        QVERIFY(saved);
        QCOMPARE(received, bytes);
        // Looks at the name without following links: a save that renamed a new file over the pipe
        // would show a regular file here.
        QVERIFY(S_ISFIFO(statOf(path, false).st_mode));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("pipe")});
        break;
    }
    case Special::CharacterDevice: {
        // /dev/null itself only where this user cannot replace it, as root could.
        QString path = QStringLiteral("/dev/null");
        // A user who may write in /dev could lose the real device to a save that replaces its
        // target, so such a user gets a node in the temporary directory. Numbers 1 and 3 are those
        // of the null device on Linux.
        if (::access("/dev", W_OK) == 0) {
            path = dir.filePath(QStringLiteral("null"));
            if (::mknod(native(path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                return ORNXML_SKIP("no device node can be made here");
            // Making a node can succeed where opening it does not, as on a file system mounted
            // with nodev. The probe tells that apart from a failing save.
            const int probe = ::open(native(path).constData(), O_WRONLY);
            if (probe < 0)
                return ORNXML_SKIP("device nodes cannot be opened here");
            ::close(probe);
        }
        const struct stat before = statOf(path);
        QVERIFY(save(document, path, indent));
        const struct stat after = statOf(path, false);
        QVERIFY(S_ISCHR(after.st_mode));
        // The same inode and the same device number together show that the node was written to and
        // not replaced by another.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_rdev, before.st_rdev);
        break;
    }
    case Special::DescriptorLink:
    case Special::ProcDescriptor:
    case Special::StandardOutput: {
        // Written through the descriptor, after what it has written, as to standard
        // output: the file behind it is neither replaced nor cut short.
        const QString path = dir.filePath(QStringLiteral("out.txt"));
        // Opened without O_APPEND, so the position of the descriptor decides where the bytes go.
        // After the 15 bytes of "written before\n" it stands at 15. A save that opened the file
        // afresh would begin at 0 and overwrite them; the expected content is those 15 bytes
        // followed by the document.
        const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        const QByteArray before = "written before\n";
        QCOMPARE(::write(fd, before.constData(), size_t(before.size())), ssize_t(before.size()));
        const struct stat old = statOf(path);
        bool saved = false;
        if (special == Special::StandardOutput) {
            // What stdio still holds of the test log has to go out first, or it could end up in
            // out.txt. No check may stand between the two dup2() calls: a failing one would print
            // into the file and return with standard output still redirected.
            std::fflush(stdout);
            const int savedStdout = ::dup(STDOUT_FILENO);
            ::dup2(fd, STDOUT_FILENO);
            saved = save(document, QStringLiteral("/dev/stdout"), indent);
            ::dup2(savedStdout, STDOUT_FILENO);
            ::close(savedStdout);
        } else {
            // Both forms name the descriptor by number: with fd 7 the path is /dev/fd/7 or
            // /proc/self/fd/7.
            const QString link = special == Special::DescriptorLink
                                     ? QStringLiteral("/dev/fd/%1")
                                     : QStringLiteral("/proc/self/fd/%1");
            saved = save(document, link.arg(fd), indent);
        }
        ::close(fd);
        QVERIFY2(saved, qPrintable(document.errorString()));
        QCOMPARE(fileContent(path), before + bytes);
        QCOMPARE(statOf(path).st_ino, old.st_ino);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("out.txt")});
        break;
    }
    }
    // After a successful save the error text is null, not merely empty.
    QVERIFY(document.errorString().isNull());
}

void TestSave::directoryRefused_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("directory") << false;
    QTest::newRow("link to a directory") << true;
}

// The directory gets a file inside, so the test can see that its content is left alone. With the
// link, the save has to refuse what the link leads to, and the link must not be replaced either.
void TestSave::directoryRefused()
{
    QFETCH(bool, throughLink);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("settings"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(writeFile(target + QStringLiteral("/inside.xml"), "<inside/>"));
    QString path = target;
    if (throughLink) {
        path = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, path));
    }
    TOrnXmlDocument document;
    QVERIFY(readInto(document, "<a/>"));
    QVERIFY(!document.save(path));
    QCOMPARE(document.errorString(), errnoText(EISDIR));
    QVERIFY(S_ISDIR(statOf(target, false).st_mode));
    QCOMPARE(entries(target), QStringList{QStringLiteral("inside.xml")});
    // One entry for the directory, or two with the link beside it; one more would be a temporary
    // file left behind.
    QCOMPARE(entries(dir.path()).size(), throughLink ? 2 : 1);
}

// --- what the replaced file keeps -----------------------------------------------------

void TestSave::keepsMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0444, read-only") << 0444;
    QTest::newRow("0640") << 0640;
    QTest::newRow("0600") << 0600;
    QTest::newRow("0755") << 0755;
    QTest::newRow("02750, set-group-ID") << 02750;
}

// An existing file passes its permission bits on to its replacement. Even a read-only 0444 file
// can be saved over, because the new content arrives as a new file and the old one need not be
// opened for writing.
void TestSave::keepsMode()
{
    QFETCH(int, mode);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    QVERIFY(writeFile(path, "<old/>"));
    // Set after the content is written, since 0444 would keep an ordinary user from opening the
    // file for writing. chmod() ignores the umask, so the file has exactly the bits of the row.
    QCOMPARE(::chmod(native(path).constData(), mode_t(mode)), 0);
    TOrnXmlDocument document;
    QVERIFY(readInto(document, "<new/>"));
    QVERIFY(document.save(path, 2));
    // An element read as <new/> is written with a start and an end tag. With an indent a newline
    // ends the document; the saves without one below expect none.
    QCOMPARE(fileContent(path), xmlDeclaration() + "<new></new>\n");
    // The mask 07777 drops the file type but keeps the set-ID and sticky bits, without which the
    // 02750 row could not be told from 0750.
    QCOMPARE(int(statOf(path).st_mode & 07777), mode);
}

void TestSave::newFileTakesTheUmask()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("new.xml"));
    TOrnXmlDocument document;
    QVERIFY(readInto(document, "<new/>"));
    // A new file is expected to get 0666 less the umask: 0666 without 027 is 0640. The umask
    // belongs to the whole process, so it is put back before any check can return early.
    const mode_t saved = ::umask(027);
    const bool result = document.save(path);
    ::umask(saved);
    QVERIFY(result);
    QCOMPARE(int(statOf(path).st_mode & 07777), 0640);
}

void TestSave::keepsOwnerAndGroup()
{
    if (::geteuid() != 0)
        return ORNXML_SKIP("only root can give a file to another user");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    QVERIFY(writeFile(path, "<old/>"));
    // These need not be accounts on the machine: chown() takes plain numbers. They differ from
    // each other, so a swapped owner and group would be noticed.
    QCOMPARE(::chown(native(path).constData(), 12345, 23456), 0);
    QCOMPARE(::chmod(native(path).constData(), 0444), 0);
    TOrnXmlDocument document;
    QVERIFY(readInto(document, "<new/>"));
    QVERIFY(document.save(path));
    const struct stat st = statOf(path);
    QCOMPARE(int(st.st_uid), 12345);
    QCOMPARE(int(st.st_gid), 23456);
    QCOMPARE(int(st.st_mode & 07777), 0444);
    QCOMPARE(fileContent(path), xmlDeclaration() + "<new></new>");
}

void TestSave::followsSymbolicLinks_data()
{
    // Each link as "name -> target"; the last target is the file that is replaced.
    QTest::addColumn<QStringList>("links");
    // "saved" is the name handed to save(), "file" the one that must end up with the new content,
    // both relative to the temporary directory. "fileExists" tells whether that file is there
    // beforehand.
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("fileExists");

    QTest::newRow("relative") << QStringList{"link.xml -> real.xml"} << "link.xml"
                              << "real.xml" << true;
    // DIR stands for the path of the temporary directory, which is known only at run time and
    // filled in by the test.
    QTest::newRow("absolute") << QStringList{"link.xml -> DIR/real.xml"} << "link.xml"
                              << "real.xml" << true;
    QTest::newRow("into another directory") << QStringList{"link.xml -> sub/real.xml"} << "link.xml"
                                            << "sub/real.xml" << true;
    // "..", from where the link is, not from the name it was reached by.
    QTest::newRow("relative, in a linked directory")
        << QStringList{"alias -> sub/inner", "alias/link.xml -> ../real.xml"} << "alias/link.xml"
        << "sub/real.xml" << true;
    // Resolved step by step: a.xml leads to b.xml, that to sub/../real.xml, which is real.xml in
    // the top directory.
    QTest::newRow("chain") << QStringList{"a.xml -> b.xml", "b.xml -> sub/../real.xml"} << "a.xml"
                           << "real.xml" << true;
    QTest::newRow("dangling: the target is made")
        << QStringList{"link.xml -> made.xml"} << "link.xml"
        << "made.xml" << false;
}

// The links are made in the order of the list, which matters where a later one is created through
// an earlier one: alias/link.xml really lands in sub/inner, so its ../real.xml means sub/real.xml.
// Taking ".." from the spelled name would give real.xml in the top directory instead.
void TestSave::followsSymbolicLinks()
{
    QFETCH(QStringList, links);
    QFETCH(QString, saved);
    QFETCH(QString, file);
    QFETCH(bool, fileExists);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub/inner"))));
    const QString target = dir.filePath(file);
    if (fileExists)
        QVERIFY(writeFile(target, "<old/>"));
    QStringList names;
    for (const QString& link : std::as_const(links)) {
        const QStringList parts = link.split(QStringLiteral(" -> "));
        QString to = parts.at(1);
        to.replace(QStringLiteral("DIR"), dir.path());
        names << parts.at(0);
        QCOMPARE(::symlink(native(to).constData(), native(dir.filePath(parts.at(0))).constData()),
                 0);
    }
    // Counted once the links exist and before the save, so the difference afterwards is due to the
    // save alone: none for a replaced file, one for a target that had to be made.
    const int before = allEntries(dir.path()).size();
    TOrnXmlDocument document;
    QVERIFY(readInto(document, "<new/>"));
    QVERIFY2(document.save(dir.filePath(saved)), qPrintable(document.errorString()));
    QCOMPARE(fileContent(target), xmlDeclaration() + "<new></new>");
    QVERIFY(S_ISREG(statOf(target, false).st_mode));
    for (const QString& name : std::as_const(names))
        QVERIFY(S_ISLNK(statOf(dir.filePath(name), false).st_mode));
    // No temporary file stayed behind, where the target is or where the links are.
    QCOMPARE(allEntries(dir.path()).size(), before + (fileExists ? 0 : 1));
}

// The new content is a new file: the other names of the old one keep the old content.
void TestSave::hardLinkKeepsOldContent()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    const QString other = dir.filePath(QStringLiteral("other.xml"));
    QVERIFY(writeFile(path, "<old/>"));
    // From here both names share one inode with a link count of 2. The save gives config.xml an
    // inode of its own, so the count of the old one falls to 1.
    QCOMPARE(::link(native(path).constData(), native(other).constData()), 0);
    TOrnXmlDocument document;
    QVERIFY(readInto(document, "<new/>"));
    QVERIFY(document.save(path));
    QCOMPARE(fileContent(path), xmlDeclaration() + "<new></new>");
    QCOMPARE(fileContent(other), QByteArray("<old/>"));
    QVERIFY(statOf(path).st_ino != statOf(other).st_ino);
    QCOMPARE(int(statOf(other).st_nlink), 1);
}

// --- a tree that cannot be written ----------------------------------------------------

void TestSave::unwritableTree_data()
{
    // Each row spoils one of the five parts and keeps the other four valid, so the message can
    // have only one cause. "reason" is the end of the message, after the fixed beginning that the
    // test adds.
    QTest::addColumn<QString>("elementName");
    QTest::addColumn<QString>("attributeName");
    QTest::addColumn<QString>("attributeValue");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("reason");

    // U+0001 is a control character that XML 1.0 does not allow, not even as a character
    // reference, so escaping cannot help.
    const QString bad = QString(QChar(1));
    QTest::newRow("element name") << "1st"
                                  << "k"
                                  << "v"
                                  << "t"
                                  << "c"
                                  << "the element name \"1st\" is not an XML name";
    QTest::newRow("empty element name") << ""
                                        << "k"
                                        << "v"
                                        << "t"
                                        << "c"
                                        << "the element name \"\" is not an XML name";
    QTest::newRow("attribute name") << "e"
                                    << "a b"
                                    << "v"
                                    << "t"
                                    << "c"
                                    << "the attribute name \"a b\" of <e> is not an XML name";
    QTest::newRow("attribute value")
        << "e"
        << "k" << bad << "t"
        << "c"
        << "the value of attribute \"k\" of <e> holds a character that XML cannot carry";
    // Two good characters come first, so a check that looked only at the start of the text would
    // miss the fault.
    QTest::newRow("text") << "e"
                          << "k"
                          << "v"
                          << "ab" + bad << "c"
                          << "a text in <e> holds a character that XML cannot carry";
    QTest::newRow("comment") << "e"
                             << "k"
                             << "v"
                             << "t"
                             << "a -- b"
                             << "a comment in <e> holds \"--\", ends with \"-\" or holds a "
                                "character that XML cannot carry";
}

// The tree is built node by node, because well-formed XML could not yield these names and values.
// The constructors and setAttribute() are handed the bad parts as they are; it is save() that must
// refuse, leaving the old file and its directory as they were.
void TestSave::unwritableTree()
{
    QFETCH(QString, elementName);
    QFETCH(QString, attributeName);
    QFETCH(QString, attributeValue);
    QFETCH(QString, text);
    QFETCH(QString, comment);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    QVERIFY(writeFile(path, "<old/>"));

    // The fault is below a well-formed sibling, so that it is looked for, not met first.
    TOrnXmlDocument document;
    auto* root = new TOrnXmlElement(&document, QStringLiteral("root"));
    new TOrnXmlElement(root, QStringLiteral("fine"));
    auto* element = new TOrnXmlElement(root, elementName);
    element->setAttribute(attributeName, attributeValue);
    new TOrnXmlData(element, text);
    new TOrnXmlComment(element, comment);

    QVERIFY(!document.save(path));
    QCOMPARE(document.errorString(),
             QStringLiteral("the tree cannot be written as XML: ") + reason);
    QCOMPARE(fileContent(path), QByteArray("<old/>"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("config.xml")});
}

// Runs the slots without a GUI application, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestSave)
#include "tst_save.moc"
