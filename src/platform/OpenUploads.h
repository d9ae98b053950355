#pragma once

#include <QString>

namespace pelm {

// Files that this process's FTP server is still writing. A count file must not be imported while its
// upload runs; the FTP server registers each upload here for as long as the data connection is open.
class OpenUploads {
public:
    static void add(const QString& path);
    static void remove(const QString& path);
    static bool contains(const QString& path);
};

} // namespace pelm
