#include "job/NameClaims.h"

#include "job/ItemMark.h"
#include "text/ErrorOut.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>

namespace mirelo {

namespace {

enum class AtName {
    Free,    // nothing there
    Ours,    // this item's video
    Other,   // another item's
    NotAFile // a link, a folder, a device: the save refuses it
};

AtName WhatStandsAt(int folder, const QString& name, const ItemFields& item, bool nameHoldsId) {
    const QByteArray file = QFile::encodeName(name + u".mp4"_qs);
    struct stat info {};
    if (::fstatat(folder, file.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return AtName::Free;
    if (!S_ISREG(info.st_mode))
        return AtName::NotAFile;
    if (const std::optional<QString> mark = ReadItemMark(folder, file))
        return !item.nullId && *mark == item.id ? AtName::Ours : AtName::Other;
    // Unmarked: saved where marks are not kept, or by a program that does not mark. A name that holds
    // the id can only be this item's; any other name may be anyone's.
    return nameHoldsId ? AtName::Ours : AtName::Other;
}

} // namespace

QString WithIdTag(const QString& name, const QString& id) {
    return name + u" ["_qs + id + u']';
}

std::optional<NameChoice> NameClaims::Choose(int folder, const QString& name, const ItemFields& item,
                                             bool nameHoldsId, QString* error) {
    const std::lock_guard lock(m_mutex);
    const QString candidates[] = {name, WithIdTag(name, item.id)};
    for (const QString& candidate : candidates) {
        const auto claim = m_claims.constFind(candidate);
        if (claim != m_claims.constEnd() && claim->id != item.id)
            continue;
        const AtName at = WhatStandsAt(folder, candidate, item, nameHoldsId || candidate != name);
        if (at == AtName::Other)
            continue;
        Claim& taken = m_claims[candidate];
        taken.id = item.id;
        ++taken.jobs;
        return NameChoice{candidate, at == AtName::Ours};
    }
    Fail(error, u"%1.mp4 and %2.mp4 both belong to other items"_qs.arg(name, candidates[1]));
    return std::nullopt;
}

void NameClaims::Release(const QString& name, const QString& id) {
    const std::lock_guard lock(m_mutex);
    const auto claim = m_claims.find(name);
    if (claim == m_claims.end() || claim->id != id)
        return;
    if (--claim->jobs <= 0)
        m_claims.erase(claim);
}

} // namespace mirelo
