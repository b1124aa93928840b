/*
 * Stands in for the screen recorder: it notes each call in a log that belongs to the test and must
 * outlive it.
 */
#include "support/RecordingFakes.h"

namespace ombrel::test {

FakeRecorder::FakeRecorder(RecorderLog& log, bool zoom, std::optional<QString> failure, bool sound)
    : m_log(log)
    , m_zoom(zoom)
    , m_failure(std::move(failure))
    , m_sound(sound)
{
}

QCoro::Task<std::optional<QString>> FakeRecorder::start(
    ScreenRecorder::Target target, double scale, bool microphone)
{
    m_log.starts.push_back({target, scale, microphone, m_zoom});
    m_microphone = microphone;
    // The start is already logged, so a refused one shows there too.
    co_return m_failure;
}

void FakeRecorder::stop()
{
    ++m_log.stops;
}

bool FakeRecorder::hasSound() const
{
    return m_sound && m_microphone;
}

} // namespace ombrel::test
