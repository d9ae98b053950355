/*
 * Checks that MqttFrameDecoder cuts a byte stream into whole MQTT packets however the bytes arrive
 * and refuses bad or oversized remaining lengths, and that MqttPacketReader stops at the end of a
 * body. Packets are built with MqttPacketWriter and fed to the decoder, and the bodies it returns
 * are read back field by field.
 */
#include "net/mqtt/MqttFrameDecoder.h"
#include "net/mqtt/MqttPacketReader.h"
#include "net/mqtt/MqttPacketWriter.h"

#include <gtest/gtest.h>

using namespace pelm::mqtt;

namespace {

TEST(MqttFrameDecoder, CutsPacketsArrivingByteByByte)
{
    // The third body is 2 length bytes, 3 topic bytes and 300 payload bytes, so 305 in all; that
    // is above the 127 one length byte holds, so the header itself also arrives split.
    const QByteArray big(300, 'x'); // two-byte remaining length
    const QByteArray stream = MqttPacketWriter::publish("t/1", "hello", 1, false, false, 7)
        + MqttPacketWriter::empty(PacketType::Pingreq) + MqttPacketWriter::publish("t/2", big, 0, true, false, 0);
    MqttFrameDecoder decoder(1024);
    QList<MqttFrame> frames;
    for (char c : stream) {
        decoder.append(QByteArray(1, c));
        MqttFrame frame;
        MqttFrameDecoder::Result result;
        // Every complete frame is drained after each byte. Asserting no Error at each step shows
        // that a half header or half body only yields NeedMore.
        while ((result = decoder.next(frame)) == MqttFrameDecoder::Result::Frame)
            frames.append(frame);
        ASSERT_NE(result, MqttFrameDecoder::Result::Error);
    }
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0].type(), int(PacketType::Publish));
    // 0x02 is the QoS 1 bit of the PUBLISH header flags, and 0x01 further down is the retain bit.
    EXPECT_EQ(frames[0].flags(), 0x02);
    // At QoS 1 the body is the length-prefixed topic, then the packet id, then the payload to the
    // end. A QoS 0 body has no id, so the third body ends with the payload.
    MqttPacketReader reader(frames[0].body);
    QByteArray topic;
    quint16 id = 0;
    ASSERT_TRUE(reader.readLengthPrefixed(topic));
    ASSERT_TRUE(reader.readUInt16(id));
    EXPECT_EQ(topic, "t/1");
    EXPECT_EQ(id, 7);
    EXPECT_EQ(reader.readRest(), "hello");
    EXPECT_EQ(frames[1].type(), int(PacketType::Pingreq));
    EXPECT_TRUE(frames[1].body.isEmpty());
    EXPECT_EQ(frames[2].flags(), 0x01);
    EXPECT_TRUE(frames[2].body.endsWith(big));
    // Nothing is left over once the last packet has been taken.
    EXPECT_EQ(decoder.buffered(), 0);
}

TEST(MqttFrameDecoder, RefusesBadLengths)
{
    struct Case {
        QByteArray bytes;
        MqttFrameDecoder::Result result;
    };
    const Case cases[] = {
        { QByteArray::fromHex("30ffffff7f"), MqttFrameDecoder::Result::Error }, // 256 MiB announced
        { QByteArray::fromHex("30ffffffff01"), MqttFrameDecoder::Result::Error }, // five length bytes
        { QByteArray::fromHex("30818001"), MqttFrameDecoder::Result::Error }, // just over the bound
        { QByteArray::fromHex("3080"), MqttFrameDecoder::Result::NeedMore }, // length not finished yet
        { QByteArray::fromHex("300a0001"), MqttFrameDecoder::Result::NeedMore }, // body not all there
    };
    for (const auto& c : cases) {
        // Each case gets a fresh decoder with a 16384 bound, so one case's error or leftover bytes
        // cannot affect the next.
        MqttFrameDecoder decoder(16384);
        decoder.append(c.bytes);
        MqttFrame frame;
        EXPECT_EQ(decoder.next(frame), c.result) << c.bytes.toHex().constData();
        if (c.result == MqttFrameDecoder::Result::Error) {
            EXPECT_FALSE(decoder.errorString().isEmpty());
        }
    }
}

TEST(MqttPacketReader, NeverReadsPastTheEnd)
{
    const QByteArray body = QByteArray::fromHex("0005616263"); // says 5 bytes, holds 3
    MqttPacketReader reader(body);
    QByteArray text;
    EXPECT_FALSE(reader.readLengthPrefixed(text));
    MqttPacketReader empty(QByteArray {});
    quint8 b = 0;
    quint16 w = 0;
    EXPECT_FALSE(empty.readByte(b));
    EXPECT_FALSE(empty.readUInt16(w));
    EXPECT_TRUE(empty.readRest().isEmpty());
}

} // namespace
