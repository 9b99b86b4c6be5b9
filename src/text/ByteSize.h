#pragma once

#include <QString>

// Sizes as people read them: binary units, and where the exact count matters (a limit, a refusal), the
// bytes themselves beside them.
namespace mirelo {

// 1536 → "1.5 KiB"; "1023 B" below a KiB; three significant figures from KiB on.
QString HumanBytes(qint64 bytes);

// 3145745 → "3.00 MiB (3,145,745 bytes)"; below a KiB only the count ("512 bytes", "1 byte"). For limits and
// sizes in messages: the unit to read at a glance, the exact count to compare with what a tool reports.
QString SizeText(qint64 bytes);

} // namespace mirelo
