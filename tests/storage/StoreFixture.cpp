/*
 * Creates the folders, program folder and clock that every store test shares, and undoes them
 * afterwards. Also writes the global configuration file in the XML form the store reads, and reads
 * back day files of events.
 */
#include "StoreFixture.h"

#include "platform/Paths.h"
#include "storage/RealTimeTotalsFile.h"

#include <QDir>

QByteArray xmlEscape(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

void StoreFixture::SetUp()
{
    QDir().mkpath(programPath());
    QDir().mkpath(configPath());
    pelm::setProgramFolder(programPath());
    // The clock stays at the fixture's fixed moment until TearDown removes it.
    pelm::setClock(&m_clock);
}

void StoreFixture::TearDown()
{
    // Real-time totals reach their files from a background thread: written after the folder is removed, they would
    // make it anew and leave it behind.
    pelm::RealTimeTotalsFile::flush();
    pelm::setClock(nullptr);
    pelm::setProgramFolder(QString());
}

// The map orders keys by section and then by key, so the keys of a section come together. One
// element is opened per section and closed when the next section begins; with no keys only the
// root element is written.
void StoreFixture::writeGlobal(const Keys& keys)
{
    QByteArray xml = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                     "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n";
    QString section;
    for (const auto& [name, value] : keys) {
        if (name.first != section) {
            if (!section.isEmpty())
                xml += "  </Brindlecot:" + section.toUtf8() + ">\n";
            section = name.first;
            xml += "  <Brindlecot:" + section.toUtf8() + ">\n";
        }
        // Each value is written with Encryption="0" and escaped, so characters such as < or & stay
        // text.
        xml += "    <Brindlecot:" + name.second.toUtf8() + " Encryption=\"0\">" + xmlEscape(value)
            + "</Brindlecot:" + name.second.toUtf8() + ">\n";
    }
    if (!section.isEmpty())
        xml += "  </Brindlecot:" + section.toUtf8() + ">\n";
    xml += "</Brindlecot:PelmConfig>\n";
    ASSERT_TRUE(testsupport::writeFile(configPath() + "PelmGlobal.xml", xml));
}

void StoreFixture::writeDefaultGlobal(int minimumLogLevel)
{
    writeGlobal(
        { { { "File", "Path" }, dataPath() }, { { "General", "MinimumLogLevel" }, QString::number(minimumLogLevel) } });
}

std::unique_ptr<FileHandler> StoreFixture::makeStore(int applicationType)
{
    return std::make_unique<FileHandler>(configPath(), 0, applicationType);
}

QList<QByteArray> StoreFixture::eventLines(const QString& day) const
{
    QByteArray bytes = testsupport::readFile(dataPath() + "Events/" + day + ".pelmlog");
    QList<QByteArray> lines = bytes.split('\n');
    // A final newline leaves an empty last piece, which is not a line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}
