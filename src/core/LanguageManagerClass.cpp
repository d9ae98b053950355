/*
 * Loads language files into LanguageClass objects and routes translation calls to the current one.
 * LoadLanguages lists the folder's XML files in name order and hands each one to LoadLanguageFile,
 * which turns exceptions into a recorded error. readLanguageFile checks the root and the name
 * element, appends the language, then fills its four lists through readSection. Failures are
 * recorded through the settings base and are not thrown. m_currentLanguage is either null or
 * points into m_languages, and ClearLanguages keeps this true by resetting it before the list is
 * freed.
 */
#include "core/LanguageManagerClass.h"

#include "core/FormatMessageText.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

#include <QDir>
#include <algorithm>
#include <exception>

namespace {

// Element and processing-instruction names lose this prefix when stored as entry names. Root and
// section names are compared with the prefix still in place.
const QString Prefix = QStringLiteral("Brindlecot:");

// The entry name of a section's child node: an element's name without the prefix, or the node kind
// as the document model names it.
QString entryName(const pugi::xml_node& node)
{
    switch (node.type()) {
    case pugi::node_element:
    case pugi::node_pi: {
        QString name = QString::fromUtf8(node.name());
        if (name.startsWith(Prefix))
            name.remove(0, Prefix.size());
        return name;
    }
    case pugi::node_comment:
        return QStringLiteral("#comment");
    case pugi::node_pcdata:
        return QStringLiteral("#text");
    case pugi::node_cdata:
        return QStringLiteral("#cdata-section");
    // Any other node kind gets an empty name.
    default:
        return QString();
    }
}

// Elements give their text through the settings base. Comments, text and CDATA nodes give their
// raw value, so a comment read as an entry carries the comment's text.
QString entryText(const pugi::xml_node& node)
{
    if (node.type() == pugi::node_element)
        return Configuration::NodeText(node);
    return QString::fromUtf8(node.value());
}

// Reads one section into a list: every child node is an entry, in file order. Answers false when the
// section is missing.
bool readSection(const pugi::xml_node& root, const char* sectionName, LanguageStringList& list, bool skipComments)
{
    const pugi::xml_node section = Configuration::FindChild(root, QString::fromLatin1(sectionName));
    if (!section)
        return false;
    for (const pugi::xml_node& node : section.children()) {
        if (skipComments && node.type() == pugi::node_comment)
            continue;
        // Blanks and line breaks between the entries are layout, not texts.
        if (node.type() == pugi::node_pcdata && QString::fromUtf8(node.value()).trimmed().isEmpty())
            continue;
        LanguageElementClass entry;
        // The code is 0 when the Code attribute is missing or not a number; comment and text nodes
        // have no attributes, so they come out with code 0.
        entry.Code = pelm::parseIntOr(Configuration::AttributeText(node, "Code"), 0);
        entry.Text = entryText(node);
        entry.Name = entryName(node);
        list.push_back(std::move(entry));
    }
    return true;
}

} // namespace

LanguageManagerClass* LanguageManagerClass::GetInstance()
{
    // A function-local static: built on the first call over the program folder and destroyed when
    // the process exits.
    static LanguageManagerClass instance(pelm::programFolder());
    return &instance;
}

LanguageManagerClass::LanguageManagerClass(const QString& folder)
    : m_folder(folder.isEmpty() ? QString() : pelm::includeTrailingDelimiter(folder))
{
    // Loading happens here, so every language is in place before the first Translate.
    LoadLanguages();
}

LanguageManagerClass::~LanguageManagerClass() { ClearLanguages(); }

QString LanguageManagerClass::Translate(int code, const QString& englishText)
{
    if (!m_currentLanguage)
        return englishText;
    return m_currentLanguage->Translate(code, englishText);
}

QString LanguageManagerClass::TranslateFormat(int code, const QString& englishText, const QString& arguments)
{
    if (!m_currentLanguage)
        return FormatMessageText(englishText, arguments, QLatin1Char('|'));
    return m_currentLanguage->TranslateFormat(code, englishText, arguments);
}

QString LanguageManagerClass::GetLanguageCode(const QString& defaultCode) const
{
    return m_currentLanguage ? m_currentLanguage->Code() : defaultCode;
}

bool LanguageManagerClass::SetLanguage(const QString& code)
{
    // Both sides are lowered, so "EN" matches "en". An empty code matches a language whose code
    // element was empty or missing.
    const QString wanted = code.toLower();
    for (const auto& language : m_languages) {
        if (language->Code().toLower() == wanted) {
            m_currentLanguage = language.get();
            return true;
        }
    }
    return false;
}

void LanguageManagerClass::ClearLanguages()
{
    // The current language is one of the list: it must not outlive it.
    m_currentLanguage = nullptr;
    m_languages.clear();
}

int LanguageManagerClass::LoadLanguages()
{
    // Clearing first also drops the current language, so a language must be chosen again with
    // SetLanguage after a reload.
    ClearLanguages();
    const QString languageFolder = pelm::joinPath(m_folder, QLatin1String(LanguageFolderName));
    QStringList names = QDir(languageFolder).entryList(QDir::Files | QDir::Readable, QDir::NoSort);
    // Only names matching "*.xml" are kept; the listing itself already keeps only readable files.
    names.erase(std::remove_if(names.begin(), names.end(),
                    [](const QString& name) { return !pelm::matchesMask(name, QStringLiteral("*.xml")); }),
        names.end());
    // The first language with a wanted code wins, so the order must not depend on the file system.
    std::sort(names.begin(), names.end());
    int loaded = 0;
    for (const QString& name : names) {
        // A file that fails is skipped and the loop goes on with the next name.
        if (LoadLanguageFile(pelm::joinPath(languageFolder, name)))
            ++loaded;
    }
    return loaded;
}

bool LanguageManagerClass::LoadLanguageFile(const QString& path)
{
    try {
        return readLanguageFile(path);
    } catch (const std::exception& e) {
        // The error argument has the form "file name|exception text", the same "|"-separated form
        // the other errors use.
        SetLastError(ErrorReadingFile, pelm::fileNameOf(path) + QLatin1Char('|') + QString::fromUtf8(e.what()));
        SetFailed(true);
        return false;
    }
}

bool LanguageManagerClass::readLanguageFile(const QString& path)
{
    const QString fileName = pelm::fileNameOf(path);
    ResetError();
    Open(path);
    // When Open yields no active document, the file is reported as unreadable and nothing is
    // added.
    if (!DocumentActive()) {
        SetLastError(ErrorReadingFile, fileName + QStringLiteral("|The file is not a well-formed XML document"));
        SetFailed(true);
        return false;
    }
    const pugi::xml_node root = RootElement();
    if (Configuration::NodeName(root) != QLatin1String(LanguageRootName))
        return false; // another kind of XML file: not ours to load
    const pugi::xml_node nameElement = FindChild(root, QStringLiteral("Brindlecot:LanguageName"));
    if (!nameElement) {
        SetLastError(ErrorMissingName, fileName);
        SetFailed(true);
        return false;
    }

    // The language joins the list at once and stays there whatever follows.
    m_languages.push_back(std::make_unique<LanguageClass>());
    // From here on the language counts in Languages() even when this call answers false. The
    // number LoadLanguages returns can therefore be smaller than the list's size.
    LanguageClass& language = *m_languages.back();
    language.SetFileName(path);
    language.SetName(NodeText(nameElement));

    if (const auto icon = FindChild(root, QStringLiteral("Brindlecot:LanguageIcon")))
        language.SetIcon(pelm::folderOf(path) + NodeText(icon));
    if (const auto roman = FindChild(root, QStringLiteral("Brindlecot:LanguageNameRoman")))
        language.SetNameRoman(NodeText(roman));
    if (const auto code = FindChild(root, QStringLiteral("Brindlecot:LanguageCode")))
        language.SetCode(NodeText(code));
    if (const auto version = FindChild(root, QStringLiteral("Brindlecot:LanguageVersion")))
        language.SetVersion(NodeText(version));
    if (const auto show = FindChild(root, QStringLiteral("Brindlecot:ControlShowLanguage")))
        language.ShowLanguage = pelm::upperFull(NodeText(show)) == QLatin1String("YES");

    struct Section {
        const char* name;
        LanguageStringList* list;
        bool required;
    };
    // The first three sections are required. A missing one records ErrorMissingSection, but the
    // remaining sections are still read.
    const Section sections[] = {
        { "Brindlecot:LanguageStrings", &language.GeneralStrings, true },
        { "Brindlecot:LanguageEventStrings", &language.EventStrings, true },
        { "Brindlecot:LanguageReportStrings", &language.ReportStrings, true },
        { "Brindlecot:LanguageWebReportStrings", &language.WebReportStrings, false },
    };
    bool anySection = false;
    for (const auto& section : sections) {
        // Comments in the web report texts are notes; in the other sections they are entries too.
        const bool skipComments = !section.required;
        if (readSection(root, section.name, *section.list, skipComments)) {
            anySection = true;
        } else if (section.required) {
            SetLastError(ErrorMissingSection, fileName);
            SetFailed(true);
        }
    }
    // True when at least one section was read, even if a required one was missing and an error was
    // recorded. False only when none of the four exists.
    return anySection;
}
