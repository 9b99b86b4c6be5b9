#pragma once

#include <QString>
#include <QUrl>

// The program's fixed values: part of the build, never read at run time. The values that change
// during a run (AppDir, TempDir, ShareLink) belong to the one main window (TMainForm).
namespace mirelo {

inline QString VersionText() {
    return u"Ver1.0.0 2020.06.26 By Tolven"_qs;
}

// The publisher community's home page; status pane 3 shows its host and opens it. The reserved
// ".example" name stands in until the community has a real address.
inline QString HomePageUrl() {
    return u"https://tamsel.example/"_qs;
}
inline QString CommunityName() {
    return u"Tamsel"_qs;
}
inline QString CommunityHost() {
    return QUrl(HomePageUrl()).host();
}

// Caption of every message box the program shows.
inline QString MessageCaption() {
    return u"Mirelo1.0.0 提醒您"_qs;
}

// The link the link box starts with; the guide's third frame shows the same one.
inline QString ExampleShareLink() {
    return u"https://v.douyin.com/J8fQpRk/"_qs;
}

} // namespace mirelo
