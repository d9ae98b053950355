#pragma once

#include "support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <pugixml.hpp>

namespace collecttest {

// A program folder of its own for one test, holding the install's defaults file; the program folder
// and the clock go back to normal afterwards.
class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    QString path() const { return m_folder.path(); }
    QString file(const QString& name) const { return m_folder.file(name); }
    QString pullFile() const { return file(QStringLiteral("PelmPull.xml")); }
    // Writes "PelmPull.xml"; "{PROGRAM}" in the text stands for the program folder.
    void writePull(const QString& xml) const;
    QByteArray pullBytes() const { return testsupport::readFile(pullFile()); }

private:
    testsupport::TempFolder m_folder;
};

// A settings document holding the given section content inside "Brindlecot:PelmCollect".
QString pullDocument(const QString& collectContent);
// A value element as the program writes it: "Brindlecot:<name>" with its Encryption attribute.
QString value(const QString& name, const QString& text, const QString& encryption = QStringLiteral("0"));
QString fixtureText(const QString& name);

// The file parsed, for looking at its elements.
struct ParsedFile {
    explicit ParsedFile(const QString& path);
    pugi::xml_node collect() const;
    pugi::xml_document document;
    bool ok = false;
};

// Names of the child elements, the "Brindlecot:" prefix removed.
QStringList childNames(const pugi::xml_node& node);
pugi::xml_node childNamed(const pugi::xml_node& node, const char* localName, int index = 0);
QString textOf(const pugi::xml_node& node);
QString attributeOf(const pugi::xml_node& node, const char* name);

// Saves fail while the object lives: files may grow to a few bytes only. Root ignores permissions, so a
// file-size limit is the way to make a write fail here.
class FailingWrites {
public:
    FailingWrites();
    ~FailingWrites();

private:
    unsigned long long m_soft = 0;
    unsigned long long m_hard = 0;
};

} // namespace collecttest
