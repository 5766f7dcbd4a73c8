// SPDX-License-Identifier: MIT
#include "tornxmldata.h"

TOrnXmlData::TOrnXmlData(TOrnXmlNode* parent, const QString& text)
    : TOrnXmlNode(nullptr), mText(text)
{
    // As for elements: attach once the node answers as a data node, then set the parent.
    if (parent && !parent->isNull()) {
        parent->addChild(this);
        mParent = parent;
    }
}

TOrnXmlData::TOrnXmlData(const TOrnXmlData& other) = default;

TOrnXmlData& TOrnXmlData::operator=(const TOrnXmlData& other) = default;

TOrnXmlData::~TOrnXmlData() = default;

int TOrnXmlData::type()
{
    return DataNode;
}

QString TOrnXmlData::name() const
{
    return QStringLiteral("__data__");
}

QString TOrnXmlData::data()
{
    return mText;
}

void TOrnXmlData::append(QString text)
{
    // QString's += turns a null text into an empty one even for an empty argument.
    if (!text.isEmpty())
        mText += text;
}

void TOrnXmlData::setText(const QString& text)
{
    mText = text;
}
