#pragma once

#include "core/Configuration.h"
#include "core/LanguageClass.h"

#include <QString>
#include <memory>
#include <vector>

// The process-wide translator. It loads every language file of the folder "Languages" under its folder
// once, at its creation, and answers texts of the chosen language. Until a language is chosen, and for
// every number the chosen language lacks, the caller's English text is the answer.
//
// It reads the files through its settings base, which also keeps the loader's last failure (20063
// unreadable file, 20064 missing section, 20065 missing language name). Windows use it on the GUI
// thread only.
class LanguageManagerClass : public Configuration {
public:
    static constexpr int ErrorReadingFile = 20063;
    static constexpr int ErrorMissingSection = 20064;
    static constexpr int ErrorMissingName = 20065;

    static constexpr const char* LanguageFolderName = "Languages";
    static constexpr const char* LanguageRootName = "Brindlecot:Language";

    // Created over the program folder at the first call and kept until the process ends.
    static LanguageManagerClass* GetInstance();

    // Loads the language files of folder + "Languages/"; no language is current.
    explicit LanguageManagerClass(const QString& folder);
    ~LanguageManagerClass() override;

    QString Translate(int code, const QString& englishText);
    // `arguments` holds the items for "{0}", "{1}" … separated by "|".
    QString TranslateFormat(int code, const QString& englishText, const QString& arguments);

    // The current language's code, or the default when no language is current.
    QString GetLanguageCode(const QString& defaultCode) const;
    // Makes the first loaded language with this code (letter case ignored) current. False, with the
    // current language unchanged, when no language has the code.
    bool SetLanguage(const QString& code);

    // Frees the loaded languages and loads every "*.xml" file of the language folder, in the order of
    // their names; answers how many loaded.
    int LoadLanguages();
    bool LoadLanguageFile(const QString& path);
    // Frees every language; no language is current afterwards.
    void ClearLanguages();

    const QString& Folder() const { return m_folder; }
    const std::vector<std::unique_ptr<LanguageClass>>& Languages() const { return m_languages; }
    LanguageClass* CurrentLanguage() const { return m_currentLanguage; }

private:
    bool readLanguageFile(const QString& path);

    QString m_folder; // with a trailing "/"
    std::vector<std::unique_ptr<LanguageClass>> m_languages; // in loading order
    LanguageClass* m_currentLanguage = nullptr; // one of m_languages, or none
};
