/*
 * Splits sources by whether their key is in m_back, which RefusedEveryone and Restore fill and
 * Answered empties key by key. m_answered and m_movedBack record only what happened in this
 * process, and LearnedHere reports from them. Each method locks m_mutex itself, and std::mutex
 * cannot be locked twice by one thread, so these methods must not call one another.
 */
#include "api/SourceStanding.h"

namespace mirelo {

QList<qsizetype> SourceStanding::Order(const QList<ItemSource>& sources) const {
    std::lock_guard lock(m_mutex);
    // Two lists keep the given order within each group: for three sources with the second at the
    // back, the result is 0, 2, 1.
    QList<qsizetype> ahead;
    QList<qsizetype> behind;
    for (qsizetype i = 0; i < sources.size(); ++i)
        (m_back.contains(sources[i].Key()) ? behind : ahead).append(i);
    return ahead + behind;
}

bool SourceStanding::AtBack(const ItemSource& source) const {
    std::lock_guard lock(m_mutex);
    return m_back.contains(source.Key());
}

bool SourceStanding::HasAnswered(const ItemSource& source) const {
    std::lock_guard lock(m_mutex);
    return m_answered.contains(source.Key());
}

bool SourceStanding::RefusedEveryone(const ItemSource& source, const QDateTime& whenUtc) {
    std::lock_guard lock(m_mutex);
    const QString key = source.Key();
    // Must come before the insert, after which the key is always present; a repeated refusal only
    // renews the times.
    const bool moved = !m_back.contains(key);
    m_back.insert(key, whenUtc);
    m_movedBack.insert(key, whenUtc);
    return moved;
}

bool SourceStanding::Answered(const ItemSource& source) {
    std::lock_guard lock(m_mutex);
    const QString key = source.Key();
    m_answered.insert(key);
    m_movedBack.remove(key);
    return m_back.remove(key) > 0;
}

// m_movedBack stays untouched, so LearnedHere does not report restored marks as new.
void SourceStanding::Restore(const QList<Mark>& marks) {
    std::lock_guard lock(m_mutex);
    for (const Mark& mark : marks)
        m_back.insert(mark.key, mark.since);
}

QList<SourceStanding::Mark> SourceStanding::Back() const {
    std::lock_guard lock(m_mutex);
    QList<Mark> marks;
    for (auto it = m_back.cbegin(); it != m_back.cend(); ++it)
        marks.append({it.key(), it.value()});
    return marks;
}

SourceStanding::Learned SourceStanding::LearnedHere() const {
    std::lock_guard lock(m_mutex);
    Learned learned;
    for (auto it = m_movedBack.cbegin(); it != m_movedBack.cend(); ++it)
        learned.back.append({it.key(), it.value()});
    // A source that answered and then refused again is back; only one that still stands answered regained.
    for (const QString& key : m_answered) {
        if (!m_back.contains(key))
            learned.answered.insert(key);
    }
    return learned;
}

} // namespace mirelo
