// SPDX-License-Identifier: MIT
#include "tornxmldocument.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>

#include <new>
#include <utility>

TOrnXmlDocument::TOrnXmlDocument() : TOrnXmlNode(nullptr) {}

TOrnXmlDocument::~TOrnXmlDocument()
{
    // Freeing needs a little memory of its own, and a destructor must not throw: short
    // of it, the tree is left to the end of the process.
    try {
        destroyChildren();
    } catch (const std::bad_alloc&) {
    }
}

bool TOrnXmlDocument::load(const QString& path)
{
    return load(path, DefaultRead);
}

bool TOrnXmlDocument::load(const QString& path, ReadOptions options)
{
    destroyChildren();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        mErrorString = file.errorString();
        mErrorLine = 0;
        mErrorColumn = 0;
        return false;
    }
    return load(file, options);
}

bool TOrnXmlDocument::load(QIODevice& device)
{
    return load(device, DefaultRead);
}

bool TOrnXmlDocument::load(QIODevice& device, ReadOptions options)
{
    destroyChildren();
    QString message;
    int line = 0;
    int column = 0;
    if (read(device, options, &message, &line, &column)) {
        mErrorString = QString();
        mErrorLine = 0;
        mErrorColumn = 0;
        return true;
    }
    mErrorString = message;
    mErrorLine = line;
    // Expat counts columns from 0; editors, compilers and the ornxml tool from 1.
    mErrorColumn = line > 0 ? column + 1 : 0;
    return false;
}

bool TOrnXmlDocument::save(const QString& path)
{
    return save(path, 0);
}

bool TOrnXmlDocument::save(const QString& path, int indent)
{
    mErrorLine = 0;
    mErrorColumn = 0;
    // No direct-write fallback: a directory where no temporary file can be made is an
    // error, not a reason to overwrite the file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        mErrorString = file.errorString();
        return false;
    }
    if (!write(file, indent)) {
        mErrorString =
            file.errorString().isEmpty() ? QStringLiteral("write error") : file.errorString();
        file.cancelWriting();
        return false;
    }
    // Buffered bytes reach the disk here, so a full disk may show only now.
    if (!file.commit()) {
        mErrorString = file.errorString();
        return false;
    }
    mErrorString = QString();
    return true;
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
        if (child && child->type() == 2)
            return child;
    }
    return &null;
}
