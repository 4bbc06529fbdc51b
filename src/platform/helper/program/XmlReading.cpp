#include "XmlReading.h"

namespace helperprocess {

void visitElements(
    const QByteArray &xml, const QString &ns, const QString &name, const std::function<bool(QXmlStreamReader &)> &visit)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name && reader.namespaceUri() == ns
            && !visit(reader))
            return;
    }
}

QStringList elementTexts(const QByteArray &xml, const QString &ns, const QString &name)
{
    QStringList texts;
    visitElements(xml, ns, name, [&](QXmlStreamReader &reader) {
        texts.append(reader.readElementText(QXmlStreamReader::IncludeChildElements).simplified());
        return true;
    });
    return texts;
}

QString attributeOfFirst(const QByteArray &xml, const QString &ns, const QString &name, const QString &attribute)
{
    QString value;
    visitElements(xml, ns, name, [&](QXmlStreamReader &reader) {
        value = reader.attributes().value(attribute).toString();
        return false;
    });
    return value;
}

QString firstOf(const QStringList &texts)
{
    return texts.isEmpty() ? QString() : texts.first();
}

QStringList splitAuthors(const QStringList &fields)
{
    QStringList authors;
    for (const QString &field : fields) {
        for (const QString &part : field.split(QLatin1Char(';'))) {
            const QString author = part.simplified();
            if (!author.isEmpty() && !authors.contains(author))
                authors.append(author);
        }
    }
    return authors;
}

} // namespace helperprocess
