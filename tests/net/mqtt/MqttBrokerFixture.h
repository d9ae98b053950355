#pragma once

#include "MqttTestPeers.h"
#include "net/mqtt/MqttBroker.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace mqtttest {

// Our broker on a free port of 127.0.0.1, with its subscriptions counted and its monitor lines kept.
class MqttBrokerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        broker.setListenAddress(QHostAddress::LocalHost);
        broker.setSubscriptionHook([this](const QString&, const QString&, int&) { ++subscriptions; });
        QObject::connect(
            &broker, &pelm::mqtt::MqttBroker::monitor, [this](const QString& text) { monitorLines.append(text); });
        // Up to five fresh ports are tried, stopping at the first that enables the broker; the
        // assertion then shows the last error.
        for (int attempt = 0; attempt < 5 && !broker.isEnabled(); ++attempt) {
            port = testsupport::freePort();
            broker.setPort(port);
            broker.activate(true);
        }
        ASSERT_TRUE(broker.isEnabled()) << broker.errorString().toStdString();
    }

    // Compares with >= so subscriptions beyond the expected count still satisfy the wait.
    bool waitSubscriptions(int count, int timeoutMs = 10000)
    {
        return testsupport::waitFor([&] { return subscriptions >= count; }, timeoutMs);
    }

    // Matches a substring of any kept line, not a whole line.
    bool monitorContains(const QString& text) const
    {
        for (const auto& line : monitorLines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    pelm::mqtt::MqttBroker broker;
    quint16 port = 0;
    int subscriptions = 0;
    QStringList monitorLines;
};

} // namespace mqtttest
