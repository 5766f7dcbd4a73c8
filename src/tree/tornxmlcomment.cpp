// SPDX-License-Identifier: MIT
#include "tornxmlcomment.h"

// TOrnXmlComment's members, but output(), which writing keeps (io/writer.cpp).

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
    return CommentNode;
}

QString TOrnXmlComment::name() const
{
    return QStringLiteral("__comment__");
}

QString TOrnXmlComment::data()
{
    return QString();
}

QString TOrnXmlComment::text() const
{
    // "<!---->" reads as an empty text; a comment built without one must not differ.
    return mText.isNull() ? QStringLiteral("") : mText;
}

void TOrnXmlComment::setText(const QString& text)
{
    mText = text;
}
