#pragma once

#include "save/FileOwner.h"
#include "save/ItemId.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

// Which name an item's files are saved under when the name its host gives is taken. Names come from
// templates ("{author}"), so two items can ask for one; neither may lose a file to the other.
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

// How many names an item whose id is null tries: NAME, then "NAME [2]" up to "NAME [999]". Its text names
// no item, so it has no " [ID]" of its own.
inline constexpr int NullNameTries = 999;

// Everything an item will write, after its NAME, known before anything is fetched. A file's ending comes
// from its bytes, so a claim holds every ending the file's family may take.
struct ClaimEndings {
    QStringList files; // what follows NAME in each name a file may take: ".mp4", "_01.webp", ".info.json"
    QStringList
        parts; // what follows NAME in each name a part is opened for: ".mp4", "_01" (named by its bytes)
};

// The name an item's files go under (NAME, without any ending).
struct NameChoice {
    QString name;
    // The item, and whether an unmarked file at the chosen name is its own: a name with " [ID]" always
    // holds the id.
    FileOwner owner;
    QStringList claimed; // the file names it took for the run
    QString holder;      // whose they are in the run's book
};

// The names the jobs of one run have taken, each for its item, and the choice of a name against them and
// against what the folder holds. Jobs on several threads share one; each choice is made whole under its
// lock, so two jobs of a run never take one name for two items.
class NameClaims {
public:
    // `name` (from the host) when none of the names the item's files may take (`name` + each of
    // `endings.files`) is another item's, and no part it would open (each of `endings.parts`) is another
    // item's download; else "name [ID]" (for a null id "name [2]", "name [3]"…), all of the item's files
    // under one name either way, and claimed for the run. What is another item's: a file another item of
    // the run claimed, a file the owner does not own (StandingAt: another mark, or unmarked where
    // `owner.unmarkedIsOurs` is false; a name with " [ID]" holds the id), a part whose record names another
    // item or file, or that holds bytes nobody recorded. Anything but a regular file at a file's name (a
    // link, a folder) is left to the save, which refuses it. No value, with `error` saying why, when every
    // name is another item's.
    // `scope` tells folders apart: the path of `folder` below the run's first one, ending with a separator
    // (empty for that one), since one name in two folders is two files.
    std::optional<NameChoice> Choose(int folder, const QString& name, const FileOwner& owner,
                                     const ClaimEndings& endings, QString* error = nullptr,
                                     const QString& scope = {});

    // Gives a choice's names up, once per Choose that gave it: a job that saved nothing frees its names.
    void Release(const NameChoice& choice);

private:
    struct Claim {
        QString holder;
        int jobs = 0; // jobs of that holder holding it
    };
    // The first name of the claim under `candidate` that is another item's; empty when none is.
    QString Taken(int folder, const QString& scope, const QString& candidate, const FileOwner& owner,
                  const QString& holder, const ClaimEndings& endings) const;

    std::mutex m_mutex;
    QHash<QString, Claim> m_claims; // by scope and file name
    quint64 m_nullItems = 0;        // items with a null id seen: each is its own holder
};

// The name with the item's id added, for a name taken by another item.
QString WithIdTag(const QString& name, const QString& id);

} // namespace mirelo
