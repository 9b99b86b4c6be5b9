#include "net/TextDecode.h"

#include "text/TextRules.h"

#include <QStringDecoder>
#include <optional>

namespace mirelo {

namespace {

// How far into a document a declared charset is looked for, as HTML's prescan does.
constexpr qsizetype PrescanBytes = 1024;

bool StartsWithNoCase(QByteArrayView text, qsizetype pos, QByteArrayView prefix) {
    return text.size() - pos >= prefix.size() &&
           text.sliced(pos, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

struct ContentType {
    QByteArray type;    // lower case
    QByteArray subtype; // lower case
    QByteArray charset; // as written, quotes removed; empty when absent
};

// type "/" subtype *( ";" name "=" ( token / quoted-string ) ), names without regard to letter case.
ContentType ParseContentType(QByteArrayView header) {
    ContentType result;
    qsizetype pos = header.indexOf(';');
    const QByteArrayView media = TrimHtmlSpace(pos >= 0 ? header.first(pos) : header);
    const qsizetype slash = media.indexOf('/');
    result.type = TrimHtmlSpace(media.first(slash >= 0 ? slash : media.size())).toByteArray().toLower();
    if (slash >= 0)
        result.subtype = TrimHtmlSpace(media.sliced(slash + 1)).toByteArray().toLower();

    while (pos >= 0 && pos < header.size()) {
        ++pos; // past ";"
        const qsizetype equals = header.indexOf('=', pos);
        const qsizetype semicolon = header.indexOf(';', pos);
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            pos = semicolon;
            continue;
        }
        const QByteArrayView name = TrimHtmlSpace(header.sliced(pos, equals - pos));
        pos = equals + 1;
        while (pos < header.size() && IsHtmlSpace(header[pos]))
            ++pos;
        QByteArray value;
        if (pos < header.size() && header[pos] == '"') {
            // quoted-string: a backslash takes the next byte as it is; a ";" inside does not end it
            for (++pos; pos < header.size() && header[pos] != '"'; ++pos) {
                if (header[pos] == '\\' && pos + 1 < header.size())
                    ++pos;
                value += header[pos];
            }
            pos = header.indexOf(';', pos);
        } else {
            const qsizetype end = header.indexOf(';', pos);
            value = TrimHtmlSpace(header.sliced(pos, (end >= 0 ? end : header.size()) - pos)).toByteArray();
            pos = end;
        }
        if (name.compare("charset", Qt::CaseInsensitive) == 0)
            result.charset = value.trimmed();
    }
    return result;
}

// A decoder for a charset name, or none when the name is unknown to the conversion. The whole body is
// decoded in one go, so the decoder keeps no state: a multi-byte sequence cut off at the end of the body
// becomes U+FFFD instead of vanishing.
constexpr QStringConverter::Flags DecoderFlags = QStringConverter::Flag::Stateless;

std::optional<QStringDecoder> DecoderFor(QByteArrayView charset) {
    const QByteArray name = TrimHtmlSpace(charset).toByteArray().toLower();
    if (name.isEmpty())
        return std::nullopt;
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" || name == "latin-1" ||
        name == "us-ascii" || name == "ascii")
        return QStringDecoder(QStringConverter::Latin1, DecoderFlags);
    if (name == "utf-8" || name == "utf8")
        return QStringDecoder(QStringConverter::Utf8, DecoderFlags);
    QStringDecoder decoder(name.constData(), DecoderFlags);
    if (!decoder.isValid())
        return std::nullopt;
    return decoder;
}

// The encoding a byte order mark announces, if the body starts with one.
QByteArrayView ByteOrderMark(QByteArrayView body) {
    if (body.startsWith("\xEF\xBB\xBF"))
        return "utf-8";
    if (body.startsWith("\xFF\xFE"))
        return "utf-16le";
    if (body.startsWith("\xFE\xFF"))
        return "utf-16be";
    return {};
}

// <?xml version="1.0" encoding="..."?> at the very start.
QByteArray XmlDeclaredEncoding(QByteArrayView head) {
    if (!head.startsWith("<?xml"))
        return {};
    const qsizetype end = head.indexOf("?>");
    const QByteArrayView declaration = head.first(end >= 0 ? end : head.size());
    qsizetype pos = declaration.indexOf("encoding");
    if (pos < 0)
        return {};
    pos += 8;
    while (pos < declaration.size() && IsHtmlSpace(declaration[pos]))
        ++pos;
    if (pos >= declaration.size() || declaration[pos] != '=')
        return {};
    ++pos;
    while (pos < declaration.size() && IsHtmlSpace(declaration[pos]))
        ++pos;
    if (pos >= declaration.size() || (declaration[pos] != '"' && declaration[pos] != '\''))
        return {};
    const char quote = declaration[pos];
    const qsizetype close = declaration.indexOf(quote, pos + 1);
    if (close < 0)
        return {};
    return declaration.sliced(pos + 1, close - pos - 1).toByteArray();
}

// HTML's "extracting a character encoding from a meta element": "charset", spaces, "=", then a quoted
// or a bare value.
QByteArray CharsetFromMetaContent(QByteArrayView content) {
    qsizetype pos = 0;
    while (true) {
        qsizetype found = -1;
        for (qsizetype i = pos; i + 7 <= content.size(); ++i) {
            if (StartsWithNoCase(content, i, "charset")) {
                found = i;
                break;
            }
        }
        if (found < 0)
            return {};
        pos = found + 7;
        while (pos < content.size() && IsHtmlSpace(content[pos]))
            ++pos;
        if (pos < content.size() && content[pos] == '=')
            break;
    }
    ++pos;
    while (pos < content.size() && IsHtmlSpace(content[pos]))
        ++pos;
    if (pos >= content.size())
        return {};
    if (content[pos] == '"' || content[pos] == '\'') {
        const qsizetype close = content.indexOf(content[pos], pos + 1);
        return close < 0 ? QByteArray() : content.sliced(pos + 1, close - pos - 1).toByteArray();
    }
    qsizetype end = pos;
    while (end < content.size() && !IsHtmlSpace(content[end]) && content[end] != ';')
        ++end;
    return content.sliced(pos, end - pos).toByteArray();
}

struct Attribute {
    QByteArray name; // lower case
    QByteArray value;
};

// One attribute of a tag from `pos` on; none at the tag's end (">" or the end of the text).
std::optional<Attribute> NextAttribute(QByteArrayView text, qsizetype& pos) {
    while (pos < text.size() && (IsHtmlSpace(text[pos]) || text[pos] == '/'))
        ++pos;
    if (pos >= text.size() || text[pos] == '>')
        return std::nullopt;
    Attribute attribute;
    while (pos < text.size() && !IsHtmlSpace(text[pos]) && text[pos] != '=' && text[pos] != '>' &&
           text[pos] != '/') {
        attribute.name += text[pos];
        ++pos;
    }
    attribute.name = attribute.name.toLower();
    while (pos < text.size() && IsHtmlSpace(text[pos]))
        ++pos;
    if (pos >= text.size() || text[pos] != '=')
        return attribute;
    ++pos;
    while (pos < text.size() && IsHtmlSpace(text[pos]))
        ++pos;
    if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
        const char quote = text[pos];
        const qsizetype close = text.indexOf(quote, pos + 1);
        const qsizetype end = close >= 0 ? close : text.size();
        attribute.value = text.sliced(pos + 1, end - pos - 1).toByteArray();
        pos = close >= 0 ? close + 1 : text.size();
    } else {
        const qsizetype start = pos;
        while (pos < text.size() && !IsHtmlSpace(text[pos]) && text[pos] != '>')
            ++pos;
        attribute.value = text.sliced(start, pos - start).toByteArray();
    }
    return attribute;
}

// A cut-down form of HTML's prescan: <meta charset> or <meta http-equiv="content-type" content>,
// comments passed over so a commented-out declaration does not count.
QByteArray HtmlDeclaredCharset(QByteArrayView head) {
    qsizetype pos = 0;
    while (pos < head.size()) {
        if (head.sliced(pos).startsWith("<!--")) {
            const qsizetype close = head.indexOf("-->", pos + 4);
            if (close < 0)
                return {};
            pos = close + 3;
            continue;
        }
        if (StartsWithNoCase(head, pos, "<meta") && pos + 5 < head.size() &&
            (IsHtmlSpace(head[pos + 5]) || head[pos + 5] == '/')) {
            pos += 5;
            QByteArray httpEquiv, content, charset;
            while (const std::optional<Attribute> attribute = NextAttribute(head, pos)) {
                if (attribute->name == "charset" && charset.isEmpty())
                    charset = attribute->value;
                else if (attribute->name == "http-equiv")
                    httpEquiv = attribute->value;
                else if (attribute->name == "content")
                    content = attribute->value;
            }
            if (!TrimHtmlSpace(charset).isEmpty())
                return TrimHtmlSpace(charset).toByteArray();
            if (httpEquiv.compare("content-type", Qt::CaseInsensitive) == 0) {
                const QByteArray fromContent = CharsetFromMetaContent(content);
                if (!fromContent.isEmpty())
                    return fromContent;
            }
            continue;
        }
        ++pos;
    }
    return {};
}

} // namespace

QString DecodeBody(const QByteArray& body, const QByteArray& contentType) {
    const ContentType type = ParseContentType(contentType);

    if (std::optional<QStringDecoder> decoder = DecoderFor(type.charset))
        return decoder->decode(body);

    const bool html = (type.type == "text" && type.subtype == "html") || type.subtype == "xhtml+xml";
    const bool xml = type.subtype == "xml" || type.subtype.endsWith("+xml");
    if (html || xml) {
        const QByteArrayView head = QByteArrayView(body).first(std::min(body.size(), PrescanBytes));
        QByteArray declared = ByteOrderMark(head).toByteArray();
        if (declared.isEmpty())
            declared = XmlDeclaredEncoding(head);
        if (declared.isEmpty() && html)
            declared = HtmlDeclaredCharset(head);
        // A document whose declaration could be read as ASCII is not UTF-16, whatever it says.
        if (declared.toLower().startsWith("utf-16") && ByteOrderMark(head).isEmpty())
            declared = "utf-8";
        if (std::optional<QStringDecoder> decoder = DecoderFor(declared))
            return decoder->decode(body);
    }

    // ISO-8859-1 for text/* and byte for byte for the rest are the same mapping: byte n is U+00nn.
    return QString::fromLatin1(body);
}

} // namespace mirelo
