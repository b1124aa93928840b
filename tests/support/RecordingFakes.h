#pragma once

#include "recording/RecordingControl.h"

#include <optional>
#include <vector>

namespace ombrel::test {

// What a fake recorder was asked to do.
struct RecorderLog {
    struct Start {
        ScreenRecorder::Target target;
        double scale = 0;
        bool microphone = false;
        bool zoom = false;
    };
    std::vector<Start> starts;
    int stops = 0;
};

// A recorder that starts as told (or fails with `failure`) and finishes when the test calls its
// `onFinish`. It takes sound when asked for the microphone and `sound` is set.
class FakeRecorder : public RecordingControl::Recorder {
public:
    FakeRecorder(RecorderLog& log, bool zoom, std::optional<QString> failure, bool sound);
    QCoro::Task<std::optional<QString>> start(
        ScreenRecorder::Target target, double scale, bool microphone) override;
    void stop() override;
    bool hasSound() const override;

private:
    RecorderLog& m_log;
    bool m_zoom;
    std::optional<QString> m_failure;
    bool m_sound;
    bool m_microphone = false;
};

} // namespace ombrel::test
