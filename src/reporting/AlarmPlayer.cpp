/*
 * Chooses the alarm player and implements the real one on Qt Multimedia. Create returns what a
 * test-installed factory makes, else a MediaAlarmPlayer. The real player keeps its QMediaPlayer,
 * audio output and status in one heap block, whose signal handlers record end-of-media and the
 * last error text for Finished and LastError.
 */
#include "reporting/AlarmPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace {
// A plain function pointer held for the whole process; null selects the real player.
AlarmPlayer::Factory g_factory = nullptr;
}

std::unique_ptr<AlarmPlayer> AlarmPlayer::Create()
{
    if (g_factory)
        return g_factory();
    return std::make_unique<MediaAlarmPlayer>();
}

void AlarmPlayer::SetFactory(Factory factory) { g_factory = factory; }

struct MediaAlarmPlayer::Parts {
    QMediaPlayer player;
    QAudioOutput output;
    bool finished = false;
    QString error;
};

MediaAlarmPlayer::MediaAlarmPlayer()
    : m_parts(std::make_unique<Parts>())
{
    m_parts->player.setAudioOutput(&m_parts->output);
    // The lambdas capture the raw block pointer. They use the player, a member of that block, as
    // context object, so they are disconnected when the block is destroyed.
    Parts* parts = m_parts.get();
    QObject::connect(
        &parts->player, &QMediaPlayer::mediaStatusChanged, &parts->player, [parts](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia)
                parts->finished = true;
        });
    QObject::connect(&parts->player, &QMediaPlayer::errorOccurred, &parts->player,
        [parts](QMediaPlayer::Error, const QString& text) { parts->error = text; });
}

MediaAlarmPlayer::~MediaAlarmPlayer() = default;

void MediaAlarmPlayer::Play(const QString& file)
{
    // Both flags are reset before starting, so Finished and LastError describe this play only.
    m_parts->finished = false;
    m_parts->error.clear();
    const QUrl source = QUrl::fromLocalFile(file);
    // The same file is stopped rather than loaded again. In both branches the position then goes
    // back to 0, so each Play starts from the beginning.
    if (m_parts->player.source() != source)
        m_parts->player.setSource(source);
    else
        m_parts->player.stop();
    m_parts->player.setPosition(0);
    m_parts->player.play();
}

bool MediaAlarmPlayer::Playing() const { return m_parts->player.playbackState() == QMediaPlayer::PlayingState; }
bool MediaAlarmPlayer::Finished() const { return m_parts->finished; }
QString MediaAlarmPlayer::LastError() const { return m_parts->error; }
