#pragma once

#include "net/TMyQQ.h"

#include <QByteArray>
#include <QList>

namespace mirelo::test {

// Takes what SSLGetF streams into memory, as a file would take it: a body that goes on at an offset
// keeps what came before it. Records every Begin, and can refuse a head or turn down bytes past a point.
class CollectingTarget : public BodyTarget {
public:
    struct Start {
        int status;
        qint64 offset;
        qint64 total;
    };

    bool Begin(const AnswerHead& head, qint64 offset, qint64 total, QString* error) override {
        starts.append({head.status, offset, total});
        if (!refuseHead.isEmpty()) {
            *error = refuseHead;
            return false;
        }
        bytes.truncate(offset);
        return true;
    }
    bool Write(QByteArrayView chunk, QString* error) override {
        if (refuseBeyond >= 0 && bytes.size() + chunk.size() > refuseBeyond) {
            *error = u"too much"_qs;
            return false;
        }
        bytes.append(chunk);
        return true;
    }

    bool CouldBeWhole() const override { return couldBeWhole; }
    void TotalConfirmed(qint64 total) override { confirmed = total; }

    QByteArray bytes;
    QList<Start> starts;
    bool couldBeWhole = true; // what the target says of a body without a length when it ends
    qint64 confirmed = -1;    // the total the file host confirmed for such a body; -1: none
    QString refuseHead;       // non-empty: every head is refused with this
    qint64 refuseBeyond = -1; // >= 0: bytes past this many are refused
};

} // namespace mirelo::test
