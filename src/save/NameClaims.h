#pragma once

#include "api/ItemInfo.h"
#include "save/ItemId.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

// Which name a video is saved under when the name its host gives is taken. Names come from templates
// ("{author}"), so two items can ask for one; neither may lose its video to the other.
namespace mirelo {

// Every name made from a NAME stays within one file name of a Linux file system (255 bytes): " [ID]"
// for a name taken by another item, "_NN" for the pieces of one item, the part file's "." and ".part",
// and the longest ending beside a video (".info.json").
inline constexpr qsizetype FileNameMaxBytes = 255;
inline constexpr qsizetype IdTagBytes = 3 + ItemIdMaxLength; // " [" id "]"
inline constexpr qsizetype PieceNumberBytes = 3;             // "_NN"
inline constexpr qsizetype PartFramingBytes = 6;             // "." name ".part"
inline constexpr qsizetype LongestEndingBytes = 10;          // ".info.json"; ".mp4" and images are shorter
inline constexpr qsizetype NameMaxBytes =
    FileNameMaxBytes - IdTagBytes - PieceNumberBytes - PartFramingBytes - LongestEndingBytes;

// The name a job saves under (without ".mp4").
struct NameChoice {
    QString name;
    bool ours = false; // a file of this item stands there already
};

// The names the jobs of one run have taken, each for its item, and the choice of a name against them and
// against what the folder holds. Jobs on several threads share one; each choice is made whole under its
// lock, so two jobs of a run never take one name for two items.
class NameClaims {
public:
    // `name` (from the host) when nothing of another item stands there, else `name [ID]`, claimed for
    // `item` either way. What stands at a name is another item's when its mark names another id, when
    // another item of this run claimed the name, or when it is unmarked and the name need not hold the
    // id (`nameHoldsId` false; a name with " [ID]" always holds it). A regular file that is this item's
    // makes the choice `ours`. Anything but a regular file (a link, a folder) is left to the save, which
    // refuses it. No value, with `error` saying why, when both names are another item's.
    // What stands at a name is its file with the first of `endings` that is there: ".mp4" for a video,
    // the first image's for a post.
    std::optional<NameChoice> Choose(int folder, const QString& name, const ItemFields& item,
                                     bool nameHoldsId, QString* error = nullptr,
                                     const QStringList& endings = {u".mp4"_qs});

    // Gives `name` up for `id`, once per Choose that gave it: a job that saved nothing frees its name.
    void Release(const QString& name, const QString& id);

private:
    struct Claim {
        QString id;
        int jobs = 0; // jobs of that item holding it
    };
    std::mutex m_mutex;
    QHash<QString, Claim> m_claims;
};

// The name with the item's id added, for a name taken by another item.
QString WithIdTag(const QString& name, const QString& id);

} // namespace mirelo
