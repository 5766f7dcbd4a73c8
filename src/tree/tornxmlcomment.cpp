// SPDX-License-Identifier: MIT
#include "tornxmlcomment.h"

#include <QTextStream>

#include "compat_p.h"
#include "xmlchars_p.h"

TOrnXmlComment::TOrnXmlComment(TOrnXmlNode* parent, const QString& text)
    : TOrnXmlNode(nullptr), mText(text)
{
    // As for elements: attach once the node answers as a comment, then set the parent.
    if (parent && !parent->isNull()) {
        parent->addChild(this);
        mParent = parent;
    }
}

TOrnXmlComment::TOrnXmlComment(const TOrnXmlComment& other) = default;

TOrnXmlComment& TOrnXmlComment::operator=(const TOrnXmlComment& other) = default;

TOrnXmlComment::~TOrnXmlComment() = default;

int TOrnXmlComment::type()
{
    return 4;
}

QString TOrnXmlComment::name() const
{
    return QStringLiteral("__comment__");
}

QString TOrnXmlComment::data()
{
    return QString();
}

bool TOrnXmlComment::output(QTextStream& stream)
{
    // One write of the whole markup: the stream may be a writer's, between its own
    // buffered pieces.
    const QByteArray bytes = "<!--" + mText.toUtf8() + "-->";
    stream << QLatin1String(bytes.constData(), OrnXmlLatin1Size(std::size_t(bytes.size())));
    return !mText.contains(QLatin1String("--")) && !mText.endsWith(QLatin1Char('-'))
           && OrnXmlIsXmlText(mText);
}

QString TOrnXmlComment::text() const
{
    return mText;
}

void TOrnXmlComment::setText(const QString& text)
{
    mText = text;
}
