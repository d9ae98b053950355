#include "collection/MqttLoginSettings.h"

#include "core/Configuration.h"
#include "core/NameTables.h"
#include "platform/Paths.h"

namespace {

// Compares without stopping at the first difference, so the time taken does not tell how much matched.
bool sameSecret(const QString& given, const QString& expected)
{
    const QByteArray a = given.toUtf8();
    const QByteArray b = expected.toUtf8();
    unsigned difference = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < b.size(); ++i)
        difference |= unsigned(quint8(i < a.size() ? a.at(i) : 0) ^ quint8(b.at(i)));
    return difference == 0;
}

} // namespace

MqttLoginSettings MqttLoginSettings::Read(const QString& folder)
{
    MqttLoginSettings settings;
    Configuration configuration(ApplicationType::Push, folder.isEmpty() ? pelm::programFolder() : folder);
    settings.UserName = configuration.ReadString(QString::fromLatin1(Section), QString::fromLatin1(UserNameKey), {});
    settings.Password = configuration.ReadString(QString::fromLatin1(Section), QString::fromLatin1(PasswordKey), {});
    return settings;
}

bool MqttLoginSettings::Accepts(const QString& userName, const QString& password) const
{
    if (!Required())
        return true;
    // Both compared every time, for the same reason as above.
    const bool userMatches = sameSecret(userName, UserName);
    const bool passwordMatches = sameSecret(password, Password);
    return userMatches && passwordMatches;
}
