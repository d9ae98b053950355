/*
 * Looks up a general string by its code and answers its text, or the caller's English text when
 * there is no such entry. The first lookup that finds an entry stores the English text in that
 * entry.
 */
#include "core/LanguageClass.h"

#include "core/FormatMessageText.h"

// A straight search in file order, so when codes repeat the first entry wins.
LanguageElementClass* LanguageClass::findGeneral(int code)
{
    for (auto& entry : GeneralStrings) {
        if (entry.Code == code)
            return &entry;
    }
    return nullptr;
}

QString LanguageClass::Translate(int code, const QString& englishText)
{
    LanguageElementClass* entry = findGeneral(code);
    if (!entry)
        return englishText;
    // Only the first lookup stores the text; later calls with another English text leave it as it
    // was.
    if (entry->DefaultText.isEmpty())
        entry->DefaultText = englishText;
    QString text = entry->Text;
    text.replace(QStringLiteral("{CR}"), QStringLiteral("\n"));
    return text;
}

QString LanguageClass::TranslateFormat(int code, const QString& englishText, const QString& arguments)
{
    LanguageElementClass* entry = findGeneral(code);
    if (!entry)
        return FormatMessageText(englishText, arguments, QLatin1Char('|'));
    if (entry->DefaultText.isEmpty())
        entry->DefaultText = englishText;
    return FormatMessageText(entry->Text, arguments, QLatin1Char('|'));
}

void LanguageClass::ClearStrings(LanguageStringList& list) { list.clear(); }
