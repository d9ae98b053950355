#pragma once

#include <QString>

// One translated text of a language file.
class LanguageElementClass {
public:
    int Code = 0; // the number callers ask for
    QString Text; // as written in the file, "{CR}" still in it
    QString Name; // the element's name without a leading "Brindlecot:"
    QString DefaultText; // the caller's English text, kept at the first lookup that found this entry
};
