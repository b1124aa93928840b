#pragma once

#include "sending/ChatSender.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

// How many pictures went into which chat, kept 60 days in the user's settings for the weekly
// flow chart. Nothing in it leaves the computer. Main thread only.
class SendLog {
public:
    static constexpr const char* key = "sendLog";
    static constexpr const char* otherPlace = "Other";
    static constexpr qint64 keepSeconds = 5184000; // 60 days
    static constexpr qint64 weekSeconds = 604800;
    // Dates count seconds from 1 January 2001 00:00:00 UTC.
    static constexpr qint64 referenceEpoch = 978307200;

    struct Entry {
        double date = 0; // seconds since the reference date
        QString place;
        qint64 count = 0;
        bool operator==(const Entry&) const = default;
    };

    // The places kept by name; every other app counts as "Other".
    static const QStringList& places();
    // Where pictures sent to `app` are counted.
    static QString place(const ChatSender::App& app);

    // Adds one entry for `count` pictures (nothing for none), dropping entries older than 60
    // days, and writes the log back in one piece.
    static void record(int count, const ChatSender::App& to);
    static void record(int count, const ChatSender::App& to, const QDateTime& now);
    // The last seven days summed by place, in the order of the places then "Other", leaving
    // out places without pictures.
    static std::vector<std::pair<QString, qint64>> thisWeek(const QDateTime& now);

    static double referenceSeconds(const QDateTime& time);
    // The stored form: compact UTF-8 JSON, an array of {"date", "place", "count"} objects.
    static QByteArray encode(const std::vector<Entry>& entries);
    // All or nothing: one bad element makes the whole value unreadable.
    static std::optional<std::vector<Entry>> decode(const QByteArray& bytes);
    // The stored log; empty when there is none or it cannot be read.
    static std::vector<Entry> stored();
};

} // namespace ombrel
