#pragma once

#include <QString>
#include <functional>

namespace pelm {

// Files that this process's FTP server is still writing. A count file must not be imported while its
// upload runs; the FTP server registers each upload here for as long as the data connection is open.
//
// Each registration gets a ticket, larger than every ticket given before. A path remembers the ticket of
// the last upload that began writing it for as long as any upload of it is open: an upload that ends
// badly may mend what it wrote only when it is still the path's one writer and no other began since.
class OpenUploads {
public:
    static quint64 add(const QString& path);
    static void remove(const QString& path);
    static bool contains(const QString& path);
    // True when the upload holding ticket is the only one open on path and the last that began writing it.
    static bool isSoleWriter(const QString& path, quint64 ticket);
    // Removes a file that no upload is writing, when unchanged() (asked then) says it is still the file the
    // caller means. No upload can begin writing it between the test and the removal, since an upload
    // registers before it opens its file. True when the file was removed.
    static bool removeUnlessOpen(const QString& path, const std::function<bool()>& unchanged);
    // The form under which a path is registered: two spellings of one file give the same key.
    static QString key(const QString& path);
};

} // namespace pelm
