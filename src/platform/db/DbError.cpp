/*
 * Keeps a UTF-8 copy of the message so that the pointer what() returns lives as long as the error.
 */
#include "platform/db/DbError.h"

namespace pelm {

DbError::DbError(const QString& message, int nativeCode, const QString& state)
    : m_message(message)
    , m_nativeCode(nativeCode)
    , m_state(state)
    , m_utf8(message.toUtf8())
{
}

} // namespace pelm
