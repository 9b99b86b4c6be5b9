#pragma once

#include "api/ItemInfoApi.h"

#include <QString>

namespace mirelo {

// What a front end may change about where a job goes; the window always uses the defaults.
struct JobSettings {
    QString endpoint = ItemInfoEndpoint.toString(); // item-info address prefix; the item id is appended
    QString caFile;                                 // extra trusted roots (PEM) for the fetcher
};

} // namespace mirelo
