#pragma once

#include "core/LanguageManagerClass.h"
#include "support/TestSupport.h"
#include "ui/ShellWindowSupport.h"

// The windows speak one of the languages the program ships while this lives, whatever the process-wide
// translator was made over.
class ShippedLanguage {
public:
    explicit ShippedLanguage(const char* code)
        : m_manager(testsupport::programDir() + QStringLiteral("/"))
    {
        m_active = m_manager.SetLanguage(QString::fromLatin1(code));
        shellwin::setLanguageManager(&m_manager);
    }
    ~ShippedLanguage() { shellwin::setLanguageManager(nullptr); }
    ShippedLanguage(const ShippedLanguage&) = delete;
    ShippedLanguage& operator=(const ShippedLanguage&) = delete;

    bool Active() const { return m_active; }

private:
    LanguageManagerClass m_manager;
    bool m_active = false;
};
