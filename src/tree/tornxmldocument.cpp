// SPDX-License-Identifier: MIT
#include "tornxmldocument.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>

#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

#include "io/preserve_p.h"
#include "io/reader_p.h"
#include "io/save_p.h"

namespace {

// What a document knows beyond its three members, kept aside so that the class keeps its
// size: only documents that have something to keep have an entry.
struct Extras
{
    QStringList skippedEntities;
    // What a load with PreserveFormatting kept; shared so that a save reads it unlocked.
    std::shared_ptr<const OrnXmlPreserve::Source> preserved;
};

struct ExtrasTable
{
    QMutex lock;
    std::unordered_map<const TOrnXmlDocument*, Extras> entries;
};

// Made on first use, not when the library is loaded.
ExtrasTable& extrasTable()
{
    static ExtrasTable table;
    return table;
}

void setSkippedEntities(const TOrnXmlDocument* document, const QStringList& entities)
{
    ExtrasTable& table = extrasTable();
    const QMutexLocker locker(&table.lock);
    const auto it = table.entries.find(document);
    if (entities.isEmpty() && (it == table.entries.end() || !it->second.preserved))
        table.entries.erase(document);
    else
        table.entries[document].skippedEntities = entities;
}

void setPreserved(const TOrnXmlDocument* document,
                  std::shared_ptr<const OrnXmlPreserve::Source> preserved)
{
    ExtrasTable& table = extrasTable();
    const QMutexLocker locker(&table.lock);
    const auto it = table.entries.find(document);
    if (!preserved && (it == table.entries.end() || it->second.skippedEntities.isEmpty()))
        table.entries.erase(document);
    else
        table.entries[document].preserved = std::move(preserved);
}

std::shared_ptr<const OrnXmlPreserve::Source> preservedOf(const TOrnXmlDocument* document)
{
    ExtrasTable& table = extrasTable();
    const QMutexLocker locker(&table.lock);
    const auto it = table.entries.find(document);
    return it == table.entries.end() ? nullptr : it->second.preserved;
}

QStringList skippedEntitiesOf(const TOrnXmlDocument* document)
{
    ExtrasTable& table = extrasTable();
    const QMutexLocker locker(&table.lock);
    const auto it = table.entries.find(document);
    return it == table.entries.end() ? QStringList() : it->second.skippedEntities;
}

} // namespace

// The reads behind load() and check(), which set the document's private members.
struct OrnXmlDocumentAccess
{
    static bool readFile(TOrnXmlDocument* document, const QString& path,
                         TOrnXmlNode::ReadOptions options, OrnXmlRead::Work work)
    {
        document->destroyChildren();
        setSkippedEntities(document, QStringList());
        setPreserved(document, nullptr);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            document->mErrorString = file.errorString();
            document->mErrorLine = 0;
            document->mErrorColumn = 0;
            return false;
        }
        return readDevice(document, file, options, work);
    }

    static bool readDevice(TOrnXmlDocument* document, QIODevice& device,
                           TOrnXmlNode::ReadOptions options, OrnXmlRead::Work work)
    {
        document->destroyChildren();
        setPreserved(document, nullptr);
        OrnXmlRead::Report report;
        bool ok = false;
        if (options.testFlag(TOrnXmlNode::PreserveFormatting) && work == OrnXmlRead::Work::Build) {
            std::shared_ptr<const OrnXmlPreserve::Source> kept;
            ok = OrnXmlPreserve::load(document, device, options, &report, &kept);
            setPreserved(document, std::move(kept));
        } else {
            if (options.testFlag(TOrnXmlNode::PreserveFormatting))
                options |= TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions
                           | TOrnXmlNode::DecodeDeclaredEncoding;
            ok = OrnXmlRead::readDevice(document, device, options, work, &report);
        }
        setSkippedEntities(document, report.skippedEntities);
        document->mErrorString = ok ? QString() : report.message;
        document->mErrorLine = ok ? 0 : report.line;
        document->mErrorColumn = ok || report.line == 0 ? 0 : report.column;
        return ok;
    }
};

TOrnXmlDocument::TOrnXmlDocument() : TOrnXmlNode(nullptr) {}

TOrnXmlDocument::~TOrnXmlDocument()
{
    // Freeing needs a little memory of its own, and a destructor must not throw: short
    // of it, the tree is left to the end of the process.
    try {
        destroyChildren();
        setSkippedEntities(this, QStringList());
        setPreserved(this, nullptr);
    } catch (const std::bad_alloc&) {
    }
}

bool TOrnXmlDocument::load(const QString& path)
{
    return load(path, DefaultRead);
}

bool TOrnXmlDocument::load(const QString& path, ReadOptions options)
{
    return OrnXmlDocumentAccess::readFile(this, path, options, OrnXmlRead::Work::Build);
}

bool TOrnXmlDocument::load(QIODevice& device)
{
    return load(device, DefaultRead);
}

bool TOrnXmlDocument::load(QIODevice& device, ReadOptions options)
{
    return OrnXmlDocumentAccess::readDevice(this, device, options, OrnXmlRead::Work::Build);
}

bool TOrnXmlDocument::check(const QString& path, ReadOptions options)
{
    return OrnXmlDocumentAccess::readFile(this, path, options, OrnXmlRead::Work::Check);
}

bool TOrnXmlDocument::check(QIODevice& device, ReadOptions options)
{
    return OrnXmlDocumentAccess::readDevice(this, device, options, OrnXmlRead::Work::Check);
}

QStringList TOrnXmlDocument::skippedEntities() const
{
    return skippedEntitiesOf(this);
}

bool TOrnXmlDocument::save(const QString& path)
{
    return save(path, 0);
}

bool TOrnXmlDocument::save(const QString& path, int indent)
{
    mErrorLine = 0;
    mErrorColumn = 0;
    QString error;
    const std::shared_ptr<const OrnXmlPreserve::Source> preserved =
        indent <= 0 ? preservedOf(this) : nullptr;
    bool saved = false;
    if (preserved) {
        QByteArray bytes;
        saved = OrnXmlPreserve::write(*preserved, this, &bytes, &error)
                && OrnXmlSave::saveBytes(bytes, path, &error);
    } else {
        saved = OrnXmlSave::saveTo(*this, path, indent, &error);
    }
    if (!saved) {
        mErrorString = error.isEmpty() ? QStringLiteral("write error") : error;
        return false;
    }
    mErrorString = QString();
    return true;
}

bool TOrnXmlDocument::preservesFormatting() const
{
    return preservedOf(this) != nullptr;
}

QByteArray TOrnXmlDocument::toByteArray(QString* errorMessage)
{
    QByteArray bytes;
    QString error;
    const std::shared_ptr<const OrnXmlPreserve::Source> preserved = preservedOf(this);
    if (preserved) {
        if (OrnXmlPreserve::write(*preserved, this, &bytes, &error))
            return bytes;
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (write(buffer))
            return bytes;
        const QString part = OrnXmlSave::unwritablePart(this);
        error = QStringLiteral("the tree cannot be written as XML: ")
                + (part.isNull() ? QStringLiteral("a node returned false from output()") : part);
    }
    if (errorMessage)
        *errorMessage = error;
    return QByteArray();
}

int TOrnXmlDocument::lineNumber(const TOrnXmlNode* node) const
{
    const std::shared_ptr<const OrnXmlPreserve::Source> preserved = preservedOf(this);
    return preserved && node ? OrnXmlPreserve::lineNumber(*preserved, node) : 0;
}

int TOrnXmlDocument::columnNumber(const TOrnXmlNode* node) const
{
    const std::shared_ptr<const OrnXmlPreserve::Source> preserved = preservedOf(this);
    return preserved && node ? OrnXmlPreserve::columnNumber(*preserved, node) : 0;
}

QString TOrnXmlDocument::errorString() const
{
    return mErrorString;
}

int TOrnXmlDocument::errorLine() const
{
    return mErrorLine;
}

int TOrnXmlDocument::errorColumn() const
{
    return mErrorColumn;
}

TOrnXmlNode* TOrnXmlDocument::documentElement()
{
    for (TOrnXmlNode* child : std::as_const(mChildren)) {
        if (child && child->type() == ElementNode)
            return child;
    }
    return &null;
}
