/*
 * Finds one NAME under which an item's files can all go and books it for the run. Choose tries
 * candidates in order and has Taken test each against the run's book and against the folder on
 * disk. The first free candidate has its possible file names entered in the book, and Release
 * takes them out again. The book is shared by the jobs' threads, so both work under m_mutex, and
 * Taken relies on its caller holding it.
 */
#include "save/NameClaims.h"

#include "text/ErrorOut.h"

#include <QFile>

namespace mirelo {

QString WithIdTag(const QString& name, const QString& id) {
    return name + u" ["_qs + id + u']';
}

QString NameClaims::Taken(int folder, const QString& scope, const QString& candidate, const FileOwner& owner,
                          const QString& holder, const ClaimEndings& endings) const {
    // A claim by the same holder does not block, so two jobs of one item can share a name. The
    // disk is still asked, because a file from an earlier run has no claim.
    for (const QString& ending : endings.files) {
        const QString file = candidate + ending;
        const auto claim = m_claims.constFind(scope + file);
        if (claim != m_claims.constEnd() && claim->holder != holder)
            return file;
        if (StandingAt(folder, QFile::encodeName(file), owner) == Standing::Another)
            return file;
    }
    // Parts are looked up on disk only, since the book holds final names. The part's own file name
    // is returned, for the error text.
    for (const QString& ending : endings.parts) {
        const QString file = candidate + ending;
        if (PartStandingAt(folder, file, owner) == Standing::Another)
            return QFile::decodeName(PartNameOf(file));
    }
    return {};
}

std::optional<NameChoice> NameClaims::Choose(int folder, const QString& name, const FileOwner& owner,
                                             const ClaimEndings& endings, QString* error,
                                             const QString& scope) {
    const std::lock_guard lock(m_mutex);
    // A null id's text is no item's: two items with one never share a name, whatever they are called.
    const QString holder = owner.nullId ? u"null #%1"_qs.arg(++m_nullItems) : owner.itemId;
    // An item with an id has just two candidates, "clip" and "clip [ID]".
    const int tries = owner.nullId ? NullNameTries : 2;
    QString firstTaken;
    QString lastTaken;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        const QString candidate = attempt == 1   ? name
                                  : owner.nullId ? u"%1 [%2]"_qs.arg(name).arg(attempt)
                                                 : WithIdTag(name, owner.itemId);
        FileOwner at = owner;
        // " [ID]" holds the id; a null id's numbers hold nothing, and its files are as its own as at NAME.
        if (attempt > 1 && !owner.nullId)
            at.unmarkedIsOurs = true;
        const QString taken = Taken(folder, scope, candidate, at, holder, endings);
        if (!taken.isEmpty()) {
            if (firstTaken.isEmpty())
                firstTaken = taken;
            lastTaken = taken;
            continue;
        }
        NameChoice choice{candidate, at, {}, holder};
        for (const QString& ending : endings.files) {
            // A new entry starts at zero jobs. An existing one already has this holder, or Taken
            // would have refused the candidate.
            Claim& claim = m_claims[scope + candidate + ending];
            claim.holder = holder;
            ++claim.jobs;
            choice.claimed.append(scope + candidate + ending);
        }
        return choice;
    }
    Fail(error, owner.nullId ? u"%1 to %2: every name belongs to other items"_qs.arg(firstTaken, lastTaken)
                             : u"%1 and %2 both belong to other items"_qs.arg(firstTaken, lastTaken));
    return std::nullopt;
}

void NameClaims::Release(const NameChoice& choice) {
    const std::lock_guard lock(m_mutex);
    for (const QString& file : choice.claimed) {
        const auto claim = m_claims.find(file);
        if (claim == m_claims.end() || claim->holder != choice.holder)
            continue;
        // With two jobs of one item on "clip.mp4", the first release leaves the count at 1 and the
        // name held; the second erases it.
        if (--claim->jobs <= 0)
            m_claims.erase(claim);
    }
}

} // namespace mirelo
