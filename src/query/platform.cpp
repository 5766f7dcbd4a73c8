// SPDX-License-Identifier: MIT
#include <QStringList>

#include "torndomfilter.h"
#include "tornxmlnode.h"
#include "tornxmlnodeiterator.h"

#include "matchsubject_p.h"

TOrnXmlNode* TOrnXmlNode::platformChild(const QString& search)
{
    const QString platform = QStringLiteral("platform");
    const QString win32 = QStringLiteral("win32");
    const QStringList segments = search.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    TOrnXmlNode* node = this;
    for (const QString& segment : segments) {
        if (node->isNull())
            break;
        // Each match holds its own captures: nothing is carried over from an earlier
        // segment or call, and calls on different trees may run on several threads.
        QString name = segment;
        TOrnDomFilter filter;
        const QRegularExpressionMatch m = sReSearch.match(OrnXmlMatchSubject(segment));
        if (m.hasMatch()) {
            name = segment.mid(m.capturedStart(1), m.capturedLength(1));
            filter.parse(segment.mid(m.capturedStart(2), m.capturedLength(2)));
        }
        TOrnXmlNode* selected = nullptr;
        TOrnXmlNode* fallback = nullptr;
        const TOrnXmlNodeIterator end = node->endChildren();
        for (TOrnXmlNodeIterator it = node->children(name, filter); it != end; ++it) {
            TOrnXmlNode* candidate = *it;
            // A comment or processing instruction is no variant of anything: a plain
            // node's walk, which takes every child, meets them.
            const int type = candidate->type();
            if (type == CommentNode || type == ProcessingInstructionNode)
                continue;
            const QString value = candidate->attribute(platform);
            if (value.isEmpty()) {
                if (!fallback)
                    fallback = candidate;
            } else if (value == win32) {
                selected = candidate;
                break;
            }
        }
        node = selected ? selected : fallback ? fallback : &null;
    }
    return node == this ? &null : node;
}

QString TOrnXmlNode::platformChildData(const QString& search)
{
    return platformChild(search)->data();
}
