#pragma once

#include "api/ItemSource.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <mutex>

namespace mirelo {

// Which item sources refuse everyone, for one front end's jobs: the window's session or one command-line
// run. A source that refused every request goes behind the others, so that the jobs after it spend no
// round trip on it; it is still asked when every source ahead of it refuses an item, and regains its place
// when it then answers. Only this knowledge is kept, never a connection. Sources are told apart by
// ItemSource::Key(). Every call may come from any job's thread.
class SourceStanding {
public:
    // A source at the back since `since`, as a cache keeps it.
    struct Mark {
        QString key;
        QDateTime since; // UTC
    };
    // What this process learned, for a cache: the sources it moved to the back (with when) and those that
    // answered and so regained their place.
    struct Learned {
        QList<Mark> back;
        QSet<QString> answered;
    };

    // The order to ask `sources` in, as their indexes: those in good standing in the given order, then
    // those at the back, in the given order.
    QList<qsizetype> Order(const QList<ItemSource>& sources) const;
    bool AtBack(const ItemSource& source) const;
    // Whether the source answered an item in this process: a verification page from it then limits the
    // rate rather than closes the route.
    bool HasAnswered(const ItemSource& source) const;

    // The source refused everyone at `whenUtc`: to the back, or kept there. True when that moved it.
    bool RefusedEveryone(const ItemSource& source, const QDateTime& whenUtc);
    // The source answered an item: it regains its place. True when that moved it.
    bool Answered(const ItemSource& source);

    // Standings a cache kept: these keys are at the back since then. Nothing is learned by it.
    void Restore(const QList<Mark>& marks);
    // The sources at the back now, by key.
    QList<Mark> Back() const;
    Learned LearnedHere() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QDateTime> m_back;
    QSet<QString> m_answered;              // answered an item in this process
    QHash<QString, QDateTime> m_movedBack; // refused everyone in this process, and last did so then
};

} // namespace mirelo
