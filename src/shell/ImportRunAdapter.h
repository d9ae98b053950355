#pragma once

#include "collection/TMilkThread.h"
#include "shell/ImportRunSeam.h"

#include <memory>

// One import pass of the program's import thread behind the main window's seam. The pass starts when the
// adapter is made; freeing it waits for the pass, serving the GUI thread (the thread's own destructor
// does that when it runs there).
class ImportRunAdapter final : public ImportRunSeam {
public:
    ImportRunAdapter(int kind, int option, bool post, qint64 value, const QStringList& uploadFolders);
    ~ImportRunAdapter() override;

    bool Finished() const override;
    void RequestStop() override;

    TMilkThread& Thread() { return *m_thread; }

private:
    std::unique_ptr<TMilkThread> m_thread;
};
