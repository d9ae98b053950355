#pragma once

#include "core/LanguageElementClass.h"

#include <QString>
#include <vector>

using LanguageStringList = std::vector<LanguageElementClass>;

// One loaded language file: its description and its lists of texts. Only the general strings are
// looked up; the other lists are kept as the file has them.
class LanguageClass {
public:
    // The text of `code` with every "{CR}" turned into a line feed; the English text unchanged when
    // this language has no such code.
    QString Translate(int code, const QString& englishText);
    // The same, then "{0}", "{1}" … filled from the "|"-separated arguments.
    QString TranslateFormat(int code, const QString& englishText, const QString& arguments);

    static void ClearStrings(LanguageStringList& list);

    void SetFileName(const QString& value) { m_fileName = value; }
    void SetName(const QString& value) { m_name = value; }
    void SetIcon(const QString& value) { m_icon = value; }
    void SetNameRoman(const QString& value) { m_nameRoman = value; }
    void SetCode(const QString& value) { m_code = value; }
    void SetVersion(const QString& value) { m_version = value; }

    const QString& FileName() const { return m_fileName; }
    const QString& Name() const { return m_name; }
    const QString& Icon() const { return m_icon; }
    const QString& NameRoman() const { return m_nameRoman; }
    const QString& Code() const { return m_code; }
    const QString& Version() const { return m_version; }

    LanguageStringList GeneralStrings;
    LanguageStringList EventStrings;
    LanguageStringList ReportStrings;
    LanguageStringList WebReportStrings;
    bool ShowLanguage = false;

private:
    LanguageElementClass* findGeneral(int code);

    QString m_fileName; // full path of the file
    QString m_icon; // the file's folder followed by the icon element's text
    QString m_name;
    QString m_nameRoman;
    QString m_code;
    QString m_version;
};
