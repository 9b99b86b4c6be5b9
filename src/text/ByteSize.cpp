#include "text/ByteSize.h"

namespace mirelo {

namespace {

// 3145745 → "3,145,745": groups of three, whatever the locale, so that messages read the same everywhere.
QString GroupedDigits(qint64 value) {
    const QString digits = QString::number(value);
    const qsizetype sign = value < 0 ? 1 : 0;
    QString grouped = digits.left(sign);
    for (qsizetype i = sign; i < digits.size(); ++i) {
        if (i > sign && (digits.size() - i) % 3 == 0)
            grouped += u',';
        grouped += digits[i];
    }
    return grouped;
}

} // namespace

QString HumanBytes(qint64 bytes) {
    static constexpr const char16_t* units[] = {u"KiB", u"MiB", u"GiB", u"TiB"};
    if (bytes < 1024)
        return u"%1 B"_qs.arg(bytes);
    double value = static_cast<double>(bytes);
    int unit = -1;
    // A value that would be shown as 1024 of a unit is shown as 1.00 of the next: "1024 KiB" reads wrong.
    while ((value >= 1024.0 || (unit >= 0 && value >= 1023.5)) && unit + 1 < 4) {
        value /= 1024.0;
        ++unit;
    }
    // Three significant figures: "1.50 MiB", "15.0 MiB", "150 MiB".
    const int decimals = value < 10.0 ? 2 : value < 100.0 ? 1 : 0;
    return u"%1 %2"_qs.arg(value, 0, 'f', decimals).arg(QString::fromUtf16(units[unit]));
}

QString SizeText(qint64 bytes) {
    const QString count = GroupedDigits(bytes) + (bytes == 1 ? u" byte"_qs : u" bytes"_qs);
    if (bytes < 1024)
        return count;
    return u"%1 (%2)"_qs.arg(HumanBytes(bytes), count);
}

} // namespace mirelo
