/*
 * Test helpers for collection tests. ProgramFolder points the global program folder at a temporary
 * directory seeded with the default XML and writes pull files. pullDocument and value build
 * namespaced config XML. ParsedFile and the child helpers read results back with pugixml, hiding
 * the Brindlecot: prefix. FailingWrites lowers the file-size limit so writes fail until it is
 * destroyed.
 */
#include "CollectTestSupport.h"

#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QFile>
#include <csignal>
#include <sys/resource.h>

namespace collecttest {

ProgramFolder::ProgramFolder()
{
    pelm::setProgramFolder(m_folder.path());
    QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/PelmDefaults.xml"),
        m_folder.file(QStringLiteral("PelmDefaults.xml")));
}

ProgramFolder::~ProgramFolder()
{
    // Resets both the program folder and the clock so a later test inherits neither this folder
    // nor a replaced clock.
    pelm::setProgramFolder(QString());
    pelm::setClock(nullptr);
}

void ProgramFolder::writePull(const QString& xml) const
{
    QString text = xml;
    // The temporary path differs each run, so fixtures use {PROGRAM} to refer to it.
    text.replace(QStringLiteral("{PROGRAM}"), path());
    testsupport::writeFile(pullFile(), text.toUtf8());
}

QString pullDocument(const QString& collectContent)
{
    return QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                          "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
                          "<Brindlecot:PelmCollect>")
        + collectContent + QStringLiteral("</Brindlecot:PelmCollect>\n</Brindlecot:PelmConfig>\n");
}

QString value(const QString& name, const QString& text, const QString& encryption)
{
    // %1 fills both tags; the multi-argument arg substitutes in one pass, so a % marker inside the
    // text is not re-expanded.
    return QStringLiteral("<Brindlecot:%1 Encryption=\"%2\">%3</Brindlecot:%1>").arg(name, encryption, text);
}

QString fixtureText(const QString& name)
{
    return QString::fromUtf8(
        testsupport::readFile(testsupport::sourceDir() + QStringLiteral("/tests/collection/fixtures/") + name));
}

ParsedFile::ParsedFile(const QString& path)
{
    const QByteArray bytes = testsupport::readFile(path);
    // parse_ws_pcdata_single keeps an all-whitespace text node when it is an element's only child,
    // so whitespace values are read back instead of dropped.
    ok = static_cast<bool>(document.load_buffer(
        bytes.constData(), static_cast<size_t>(bytes.size()), pugi::parse_default | pugi::parse_ws_pcdata_single));
}

pugi::xml_node ParsedFile::collect() const { return document.document_element().child("Brindlecot:PelmCollect"); }

QStringList childNames(const pugi::xml_node& node)
{
    QStringList names;
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() != pugi::node_element)
            continue;
        QString name = QString::fromUtf8(child.name());
        // 11 is the length of "Brindlecot:".
        if (name.startsWith(QStringLiteral("Brindlecot:")))
            name.remove(0, 11);
        names.append(name);
    }
    return names;
}

pugi::xml_node childNamed(const pugi::xml_node& node, const char* localName, int index)
{
    const QByteArray wanted = QByteArray("Brindlecot:") + localName;
    for (const pugi::xml_node& child : node.children()) {
        // The index is decremented only on matching elements, so index 1 returns the second match;
        // a missing match returns an empty node.
        if (child.type() == pugi::node_element && wanted == child.name() && index-- == 0)
            return child;
    }
    return pugi::xml_node();
}

QString textOf(const pugi::xml_node& node) { return QString::fromUtf8(node.text().get()); }

QString attributeOf(const pugi::xml_node& node, const char* name)
{
    return QString::fromUtf8(node.attribute(name).value());
}

FailingWrites::FailingWrites()
{
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    m_soft = limit.rlim_cur;
    m_hard = limit.rlim_max;
    // Only the soft limit drops to 16 bytes; the hard limit is kept so the destructor can raise it
    // back.
    limit.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FailingWrites::~FailingWrites()
{
    rlimit limit {};
    limit.rlim_cur = m_soft;
    limit.rlim_max = m_hard;
    setrlimit(RLIMIT_FSIZE, &limit);
}

} // namespace collecttest
