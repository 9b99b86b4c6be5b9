#include "save/NameClaims.h"

#include "save/ItemMark.h"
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

AtName WhatStandsAt(int folder, const QString& name, const ItemFields& item, bool nameHoldsId,
                    const QStringList& endings) {
    QByteArray file;
    struct stat info {};
    for (const QString& ending : endings) {
        file = QFile::encodeName(name + ending);
        if (::fstatat(folder, file.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            break;
        file.clear();
    }
    if (file.isEmpty())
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
                                             bool nameHoldsId, QString* error, const QStringList& endings) {
    const std::lock_guard lock(m_mutex);
    const QString candidates[] = {name, WithIdTag(name, item.id)};
    for (const QString& candidate : candidates) {
        const auto claim = m_claims.constFind(candidate);
        if (claim != m_claims.constEnd() && claim->id != item.id)
            continue;
        const AtName at = WhatStandsAt(folder, candidate, item, nameHoldsId || candidate != name, endings);
        if (at == AtName::Other)
            continue;
        Claim& taken = m_claims[candidate];
        taken.id = item.id;
        ++taken.jobs;
        return NameChoice{candidate, at == AtName::Ours};
    }
    const QString ending = endings.value(0);
    Fail(error, u"%1 and %2 both belong to other items"_qs.arg(name + ending, candidates[1] + ending));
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
