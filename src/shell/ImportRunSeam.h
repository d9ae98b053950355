#pragma once

#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>

// One import pass running on a thread of its own. Destroying it waits until the pass has ended, serving
// the GUI thread meanwhile, since the pass may still need it.
class ImportRunSeam {
public:
    virtual ~ImportRunSeam() = default;
    virtual bool Finished() const = 0;
    // Asks the pass to end at its next safe point (before it reads a count file); a pass that is already
    // storing counts goes on to its end. Used when the program closes during the wait.
    virtual void RequestStop() = 0;
};

// Starts one pass over the count files: collection device kind, option, post flag and value as the
// import thread takes them, and the folders where the FTP server stored uploads (searched besides the
// registered counters' folders).
using ImportRunFactory = std::function<std::unique_ptr<ImportRunSeam>(
    int kind, int option, bool post, qint64 value, const QStringList& uploadFolders)>;
