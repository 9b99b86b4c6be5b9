#pragma once

#include <QString>

namespace mirelo {

// The item id in `address`, the one a share link's redirects ended at: the text between "/video/" and the
// next "/". A video's address always held it there; an image post's has no "/video/" and holds it after
// "/note/", or else after "/slides/". The first of these three the address holds decides, and the id is
// empty when no "/" follows it.
QString ItemIdOfAddress(const QString& address);

} // namespace mirelo
