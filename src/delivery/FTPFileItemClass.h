#pragma once

#include "platform/DateTime.h"

#include <QString>

// One line of an FTP directory listing.
class FTPFileItemClass {
public:
    static constexpr int KindOther = 0;
    static constexpr int KindFile = 1;
    static constexpr int KindDirectory = 2;

    int Kind = KindOther;
    // Bytes; 0 when the line gives none or more than a 32-bit count holds.
    int Size = 0;
    pelm::DateTime Time;
    QString Name;
};
