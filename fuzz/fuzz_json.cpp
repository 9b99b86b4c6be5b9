// The item-info reader on arbitrary answers: no crash, no hang, and the properties the job relies on.
#include "json/JsonDocument.h"
#include <QString>
#include <cstdint>
#include <cstdlib>

using namespace mirelo;

namespace {

// Paths the job reads, and a few that break the grammar.
const QString Paths[] = {
    QStringLiteral("status_code"),
    QStringLiteral("item_list[0].video.play_addr.url_list[0]"),
    QStringLiteral("item_list[0].aweme_id"),
    QStringLiteral(""),
    QStringLiteral("a[0"),
    QStringLiteral("[0]"),
    QStringLiteral("a..b[99999999999999999999]"),
};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bytes become text as the fetcher decodes a UTF-8 body.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const JsonDocument document = JsonDocument::Parse(text);
    if (!document.IsValid()) {
        try {
            document.ReadInt(Paths[0]);
            std::abort();
        } catch (const JsonReadError&) {
        }
        return 0;
    }
    for (const QString& path : Paths) {
        const qint64 number = document.ReadInt(path);
        const QString value = document.ReadText(path);
        if (!document.Find(path))
            Check(number == 0 && value.isEmpty());
    }

    // The JSON text of the document is standard JSON that parses to itself.
    const JsonValue root = document.Root();
    const QString json = root.ToJson();
    const JsonDocument again = JsonDocument::Parse(json);
    Check(again.IsValid());
    Check(again.Root().ToJson() == json);

    // A path of one plain name reads what the member lookup finds.
    const QStringList keys = root.Keys();
    if (root.Kind() == JsonKind::Object)
        Check(keys.size() == root.Count());
    for (qsizetype i = 0; i < keys.size() && i < 16; ++i) {
        const QString& key = keys[i];
        const auto member = root.Member(key);
        Check(member.has_value());
        if (!key.contains(u'.') && !key.contains(u'[')) {
            Check(document.ReadText(key) == member->ToText());
            Check(document.ReadInt(key) == member->ToInt());
        }
    }
    return 0;
}
