// SPDX-License-Identifier: MIT
// Saving a tree to a path: replaced whole through a temporary file, or written straight
// through to what is not a regular file. TOrnXmlDocument::save() is its one caller.
#include "io/save_p.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTextStream>

#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tornxmlcomment.h"
#include "tornxmldata.h"
#include "tornxmldocument.h"
#include "tornxmlelement.h"
#include "tornxmlprocessinginstruction.h"
#include "tree/treeaccess_p.h"

namespace {

// What a save writes: a tree through the writer, or bytes made beforehand.
struct Payload
{
    TOrnXmlNode* node = nullptr;
    int indent = 0;
    const QByteArray* bytes = nullptr;
};

// The writer tells only that some part of a tree cannot be carried by XML, not which:
// each part is written alone, by the same writer, to find the first; a null string when
// every part writes. This runs only on the way to an error message.
QString unwritablePart(TOrnXmlNode* root)
{
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    const auto writes = [&sink](TOrnXmlNode& node) {
        sink.seek(0);
        return node.write(sink);
    };
    // Each node still to look at, with the name of the element it stands in (null at the
    // top level); the children go on in reverse, so they come off in document order.
    std::vector<std::pair<TOrnXmlNode*, QString>> pending;
    const auto pushChildren = [&pending](TOrnXmlNode* node, const QString& inside) {
        const QList<TOrnXmlNode*>& children = OrnXmlTreeAccess::children(node);
        for (qsizetype i = children.size(); i-- > 0;)
            if (children.at(i))
                pending.emplace_back(children.at(i), inside);
    };
    pushChildren(root, QString());
    while (!pending.empty()) {
        TOrnXmlNode* node = pending.back().first;
        const QString inside = pending.back().second;
        pending.pop_back();
        const QString where = inside.isNull() ? QStringLiteral("at the top level")
                                              : QStringLiteral("in <%1>").arg(inside);
        const std::type_info& type = typeid(*node);
        if (type == typeid(TOrnXmlElement)) {
            auto* element = static_cast<TOrnXmlElement*>(node);
            const QString& name = OrnXmlTreeAccess::elementName(element);
            TOrnXmlElement probe(nullptr, name);
            if (!writes(probe))
                return QStringLiteral("the element name \"%1\" is not an XML name").arg(name);
            const QMap<QString, QString>& attributes = OrnXmlTreeAccess::attributes(element);
            for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
                TOrnXmlElement named(nullptr, QStringLiteral("e"));
                named.setAttribute(it.key(), QString());
                if (!writes(named))
                    return QStringLiteral("the attribute name \"%1\" of <%2> is not an XML name")
                        .arg(it.key(), name);
                TOrnXmlElement valued(nullptr, QStringLiteral("e"));
                valued.setAttribute(QStringLiteral("k"), it.value());
                if (!writes(valued))
                    return QStringLiteral("the value of attribute \"%1\" of <%2> holds a "
                                          "character that XML cannot carry")
                        .arg(it.key(), name);
            }
            pushChildren(node, name);
        } else if (type == typeid(TOrnXmlData)) {
            TOrnXmlData probe(nullptr, OrnXmlTreeAccess::text(static_cast<TOrnXmlData*>(node)));
            if (!writes(probe))
                return QStringLiteral("a text %1 holds a character that XML cannot carry")
                    .arg(where);
        } else if (type == typeid(TOrnXmlNode) || type == typeid(TOrnXmlDocument)) {
            pushChildren(node, inside);
        } else {
            // Any other class writes itself, and whatever it holds, through its output().
            QString text;
            QTextStream stream(&text);
            if (node->output(stream))
                continue;
            if (type == typeid(TOrnXmlComment))
                return QStringLiteral("a comment %1 holds \"--\", ends with \"-\" or holds a "
                                      "character that XML cannot carry")
                    .arg(where);
            if (type == typeid(TOrnXmlProcessingInstruction))
                return QStringLiteral("a processing instruction %1 has a target that is not "
                                      "an XML name or is \"xml\", or holds \"?>\" or a "
                                      "character that XML cannot carry")
                    .arg(where);
            return QStringLiteral("a node of type() %1 %2 returned false from output()")
                .arg(node->type())
                .arg(where);
        }
    }
    return QString();
}

// Why write() returned false: the device's refusal when it gave one, else the tree's fault.
QString writeFailure(TOrnXmlNode* root, const QString& deviceError)
{
    if (!deviceError.isEmpty())
        return deviceError;
    const QString part = unwritablePart(root);
    if (!part.isNull())
        return QStringLiteral("the tree cannot be written as XML: ") + part;
    return QStringLiteral("the file could not be written whole");
}

#ifdef Q_OS_UNIX

QString errnoText(int error)
{
    return qt_error_string(error);
}

// A path with its symbolic links followed.
struct SaveTarget
{
    // Absolute, with no link left in it unless it names a descriptor.
    QByteArray path;
    // An open descriptor of this process that the path names.
    int descriptor = -1;
    // A descriptor's link in /proc, another process's: open() follows it.
    bool namesDescriptor = false;
};

// The links of /proc/<pid>/fd name open files: a pipe, a terminal, or a file some program
// writes to through the descriptor (/dev/stdout leads here). The path is written
// through, never replaced, so that whoever holds the descriptor sees what was saved.
bool isDescriptorDirectory(const QByteArray& dir)
{
    return dir.startsWith("/proc/") && dir.endsWith("/fd");
}

// Follows the links one at a time, as the kernel does, so as to stop at a descriptor's.
// False, with errno set, when a directory on the way does not exist or the links loop.
bool resolveTarget(const QByteArray& given, SaveTarget* target)
{
    QByteArray current = given;
    // The kernel's own limit of links in one path.
    for (int hop = 0; hop <= 40; ++hop) {
        const qsizetype slash = current.lastIndexOf('/');
        const QByteArray dir = slash < 0    ? QByteArray(".")
                               : slash == 0 ? QByteArray("/")
                                            : current.left(slash);
        const QByteArray base = current.mid(slash + 1);
        char* resolved = ::realpath(dir.constData(), nullptr);
        if (!resolved)
            return false;
        const QByteArray realDir(resolved);
        std::free(resolved);
        const QByteArray path = (realDir == "/" ? QByteArray() : realDir) + '/' + base;
        if (isDescriptorDirectory(realDir)) {
            target->path = path;
            target->namesDescriptor = true;
            bool number = false;
            const int descriptor = base.toInt(&number);
            if (number && descriptor >= 0
                && realDir == "/proc/" + QByteArray::number(qint64(::getpid())) + "/fd")
                target->descriptor = descriptor;
            return true;
        }
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            // A name that does not exist is made; any other failure shows when it is used.
            target->path = path;
            return true;
        }
        QByteArray link(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t length = ::readlink(path.constData(), link.data(), size_t(link.size()));
            if (length < 0)
                return false;
            if (length < link.size()) {
                link.truncate(qsizetype(length));
                break;
            }
            link.resize(link.size() * 2);
        }
        current = link.startsWith('/') ? link : realDir + '/' + link;
    }
    errno = ELOOP;
    return false;
}

// Straight to a descriptor, keeping the first refusal's errno. A QFile reports no error
// for a short write, and a disk that fills up part way through a block gives one.
class DescriptorDevice : public QIODevice
{
public:
    explicit DescriptorDevice(int descriptor) : mDescriptor(descriptor)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    bool failed() const { return mError != 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (mError != 0)
            return -1;
        qint64 done = 0;
        while (done < size) {
            const ssize_t sent = ::write(mDescriptor, data + done, size_t(size - done));
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0) {
                mError = sent < 0 ? errno : EIO;
                setErrorString(qt_error_string(mError));
                return done > 0 ? done : -1;
            }
            done += sent;
        }
        return done;
    }

private:
    int mDescriptor;
    int mError = 0;
};

bool writeDescriptor(const Payload& payload, int descriptor, QString* error)
{
    DescriptorDevice device(descriptor);
    if (payload.bytes) {
        if (device.write(*payload.bytes) == payload.bytes->size())
            return true;
        *error = device.failed() ? device.errorString() : errnoText(EIO);
        return false;
    }
    if (payload.node->write(device, payload.indent))
        return true;
    *error = writeFailure(payload.node, device.failed() ? device.errorString() : QString());
    return false;
}

// Straight through to what is not a regular file, or is reached through a descriptor:
// nothing can be kept back from a stream, so what was written stays written.
bool writeThrough(const Payload& payload, int descriptor, QString* error)
{
    bool written = writeDescriptor(payload, descriptor, error);
    if (::close(descriptor) != 0 && errno != EINTR && written) {
        *error = errnoText(errno);
        written = false;
    }
    return written;
}

// The old file's owner, group and mode onto its replacement, as far as this process and
// the file system allow; none of it is an error when refused. The owner goes first: a
// change of owner clears the set-user-ID and set-group-ID bits, which the mode restores.
void keepOwnerAndMode(int descriptor, const struct stat& old)
{
    // Only root gives a file away; a member of the group may still keep the group.
    const bool owned = ::fchown(descriptor, old.st_uid, old.st_gid) == 0
                       || ::fchown(descriptor, uid_t(-1), old.st_gid) == 0;
    Q_UNUSED(owned)
    // A file system without modes (FAT) keeps its own.
    ::fchmod(descriptor, old.st_mode & 07777);
}

// After the rename, so that the new name survives a crash: best effort, since the new
// content is in place by now, and a false would say that the old one still is.
void syncDirectory(const QByteArray& dir)
{
    const int descriptor = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// A regular file (\a old, or none yet at \a target) replaced whole: everything written to
// a temporary file beside it, on the disk and checked before the rename puts it in place.
// QSaveFile is not enough: Qt 6.4's commit() renames even when the flush of its buffer
// failed, and it neither gives the file back to its owner nor keeps a mode of 0444.
bool replaceFile(const Payload& payload, const QByteArray& target, const struct stat* old,
                 QString* error)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray dir = slash <= 0 ? QByteArray("/") : target.left(slash);
    // Within the 255 bytes a name may have, whatever the file's own name.
    const QByteArray stem = target.left(slash + 1) + target.mid(slash + 1).left(200) + '.';
    QByteArray temporary;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
        // Six letters or digits at most.
        const quint32 random = QRandomGenerator::global()->generate() % 2176782336u;
        temporary = stem + QByteArray::number(random, 36);
        // A new file gets the mode every new file gets (the umask, a default ACL); one that
        // replaces a file stays private until it has the old file's mode.
        descriptor = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            old ? 0600 : 0666);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0) {
        *error = errnoText(errno);
        return false;
    }
    bool written = writeDescriptor(payload, descriptor, error);
    if (written && old)
        keepOwnerAndMode(descriptor, *old);
    // A file system that cannot sync (EINVAL) has nothing more to give; any other failure
    // means bytes that may never reach the disk.
    if (written && ::fsync(descriptor) != 0 && errno != EINVAL) {
        *error = errnoText(errno);
        written = false;
    }
    if (::close(descriptor) != 0 && errno != EINTR && written) {
        *error = errnoText(errno);
        written = false;
    }
    if (written && ::rename(temporary.constData(), target.constData()) != 0) {
        *error = errnoText(errno);
        written = false;
    }
    if (!written) {
        ::unlink(temporary.constData());
        return false;
    }
    syncDirectory(dir);
    return true;
}

bool saveToPath(const Payload& payload, const QString& path, QString* error)
{
    if (path.isEmpty()) {
        *error = errnoText(ENOENT);
        return false;
    }
    SaveTarget target;
    if (!resolveTarget(QFile::encodeName(path), &target)) {
        *error = errnoText(errno);
        return false;
    }
    int descriptor = -1;
    struct stat st;
    if (target.descriptor >= 0) {
        // Written at the descriptor's own position, as standard output is written to.
        const int flags = ::fcntl(target.descriptor, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            *error = errnoText(EBADF);
            return false;
        }
        descriptor = ::fcntl(target.descriptor, F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0 || ::fstat(descriptor, &st) != 0) {
            *error = errnoText(errno);
            if (descriptor >= 0)
                ::close(descriptor);
            return false;
        }
    } else if (::stat(target.path.constData(), &st) != 0) {
        if (errno != ENOENT) {
            *error = errnoText(errno);
            return false;
        }
        return replaceFile(payload, target.path, nullptr, error);
    } else if (S_ISREG(st.st_mode) && !target.namesDescriptor) {
        return replaceFile(payload, target.path, &st, error);
    }
    if (S_ISDIR(st.st_mode)) {
        if (descriptor >= 0)
            ::close(descriptor);
        *error = errnoText(EISDIR);
        return false;
    }
    if (descriptor < 0) {
        // No O_TRUNC but for a regular file (another program's, through its descriptor),
        // which is cut to the new content as a shell's redirection would cut it.
        descriptor = ::open(target.path.constData(),
                            O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_TRUNC : 0));
        if (descriptor < 0) {
            *error = errnoText(errno);
            return false;
        }
    }
    return writeThrough(payload, descriptor, error);
}

#else

bool saveToPath(const Payload& payload, const QString& path, QString* error)
{
    // No direct-write fallback: a directory where no temporary file can be made is an
    // error, not a reason to overwrite the file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // write() flushes a file device, so a refused last block shows here, before commit(),
    // which renames even after a failed flush in some Qt versions.
    const bool written = payload.bytes ? file.write(*payload.bytes) == payload.bytes->size()
                                       : payload.node->write(file, payload.indent);
    if (!written) {
        *error = payload.bytes || file.error() != QFileDevice::NoError
                     ? file.errorString()
                     : writeFailure(payload.node, QString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

#endif

} // namespace

namespace OrnXmlSave {

bool saveTo(TOrnXmlNode& node, const QString& path, int indent, QString* error)
{
    Payload payload;
    payload.node = &node;
    payload.indent = indent;
    return saveToPath(payload, path, error);
}

bool saveBytes(const QByteArray& bytes, const QString& path, QString* error)
{
    Payload payload;
    payload.bytes = &bytes;
    return saveToPath(payload, path, error);
}

QString unwritablePart(TOrnXmlNode* root)
{
    return ::unwritablePart(root);
}

} // namespace OrnXmlSave
