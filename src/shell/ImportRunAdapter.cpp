/*
 * Starts one TMilkThread pass on construction with the given settings, default waits and null for
 * its two pointer arguments, then passes Finished and RequestStop on to it.
 */
#include "shell/ImportRunAdapter.h"

ImportRunAdapter::ImportRunAdapter(int kind, int option, bool post, qint64 value, const QStringList& uploadFolders)
    : m_thread(std::make_unique<TMilkThread>(kind, option, nullptr, post, value, TMilkWaits(), nullptr, uploadFolders))
{
}

ImportRunAdapter::~ImportRunAdapter() = default;

bool ImportRunAdapter::Finished() const { return m_thread->isFinished(); }

void ImportRunAdapter::RequestStop() { m_thread->RequestStop(); }
