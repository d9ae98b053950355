#include "shell/ImportRunAdapter.h"

ImportRunAdapter::ImportRunAdapter(int kind, int option, bool post, qint64 value)
    : m_thread(std::make_unique<TMilkThread>(kind, option, nullptr, post, value))
{
}

ImportRunAdapter::~ImportRunAdapter() = default;

bool ImportRunAdapter::Finished() const { return m_thread->isFinished(); }

void ImportRunAdapter::RequestStop() { m_thread->RequestStop(); }
