#include "platform/SaveFileCommit.h"

#include <QSaveFile>

namespace pelm {

bool commitSaveFile(QSaveFile& file)
{
    if (!file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace pelm
