#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

// One import pass running on a thread of its own. Destroying it waits until the pass has ended, serving
// the GUI thread meanwhile, since the pass may still need it.
class ImportRunSeam {
public:
    virtual ~ImportRunSeam() = default;
    virtual bool Finished() const = 0;
};

// Starts one pass over the count files: collection device kind, option, post flag and value as the
// import thread takes them.
using ImportRunFactory = std::function<std::unique_ptr<ImportRunSeam>(int kind, int option, bool post, qint64 value)>;
