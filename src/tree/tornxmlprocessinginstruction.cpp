// SPDX-License-Identifier: MIT
#include "tornxmlprocessinginstruction.h"

#include <QTextStream>

#include "compat_p.h"
#include "xmlchars_p.h"

TOrnXmlProcessingInstruction::TOrnXmlProcessingInstruction(TOrnXmlNode* parent,
                                                           const QString& target,
                                                           const QString& instruction)
    : TOrnXmlNode(nullptr), mTarget(target), mInstruction(instruction)
{
    // As for elements: attach once the node answers as an instruction, then set the
    // parent.
    if (parent && !parent->isNull()) {
        parent->addChild(this);
        mParent = parent;
    }
}

TOrnXmlProcessingInstruction::TOrnXmlProcessingInstruction(
    const TOrnXmlProcessingInstruction& other) = default;

TOrnXmlProcessingInstruction&
TOrnXmlProcessingInstruction::operator=(const TOrnXmlProcessingInstruction& other) = default;

TOrnXmlProcessingInstruction::~TOrnXmlProcessingInstruction() = default;

int TOrnXmlProcessingInstruction::type()
{
    return 5;
}

QString TOrnXmlProcessingInstruction::name() const
{
    return QStringLiteral("__pi__");
}

QString TOrnXmlProcessingInstruction::data()
{
    return QString();
}

bool TOrnXmlProcessingInstruction::output(QTextStream& stream)
{
    QByteArray bytes = "<?" + mTarget.toUtf8();
    if (!mInstruction.isEmpty())
        bytes += ' ' + mInstruction.toUtf8();
    bytes += "?>";
    stream << QLatin1String(bytes.constData(), OrnXmlLatin1Size(std::size_t(bytes.size())));
    // Expat refuses every letter case of "xml" as a target, not only the declaration's.
    return OrnXmlIsName(mTarget) && mTarget.compare(QLatin1String("xml"), Qt::CaseInsensitive) != 0
           && !mInstruction.contains(QLatin1String("?>")) && OrnXmlIsXmlText(mInstruction);
}

QString TOrnXmlProcessingInstruction::target() const
{
    return mTarget;
}

void TOrnXmlProcessingInstruction::setTarget(const QString& target)
{
    mTarget = target;
}

QString TOrnXmlProcessingInstruction::instruction() const
{
    return mInstruction;
}

void TOrnXmlProcessingInstruction::setInstruction(const QString& instruction)
{
    mInstruction = instruction;
}
