#pragma once

#include "platform/FileProblem.h"

#include <QMutex>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ombrel {

// Typed user settings, one JSON file per domain under the XDG config folder
// ("$XDG_CONFIG_HOME/Ombrel/<domain>.json"). Values keep their JSON types; an absent key gives
// the caller's default. A change is seen in this process at once and written to disk within
// writeDelayMs (sooner through synchronize(), and always before the application quits and
// before a distributed notice is posted). Each write takes the domain's lock, reads the file
// afresh and applies only this process's changes, so two processes writing different keys of one
// domain lose neither; reads pick up other processes' writes. Use from any thread; calls are
// serialised per domain.
class Defaults {
public:
    static constexpr const char* standardDomain = "com.ombrel.capture";
    static constexpr const char* sharedSuite = "com.ombrel.shared";
    static constexpr int writeDelayMs = 150;
    // A domain file larger than this is not read; like a damaged one (not JSON, not readable,
    // or a folder in its place) it is put aside as "<file>.damaged" ("<file>.damaged-2" and on
    // when that is taken, so every damaged copy is kept) and the domain starts empty.
    static constexpr qint64 largestFile = 4 * 1024 * 1024;

    // What went wrong with a domain's file, for the application to tell the user.
    struct Problem {
        enum class Kind {
            reset, // the file could not be read: the domain started afresh
            cannotSave, // changes cannot be written
        };
        Kind kind = Kind::reset;
        QString domain;
        QString file; // the domain's file
        QString keptAs; // reset: where the unreadable file was put; empty when it stayed
        FileProblem cause; // cannotSave: why
        bool operator==(const Problem&) const = default;

        // The sentence that tells it.
        QString message() const;
    };
    // Hands every problem to `tell` once, on the main thread: those met so far soon, later ones
    // as they come. Settings that cannot be saved are told once until a write works again.
    // One listener: a new one takes the place of the last; none keeps problems for later.
    static void onProblem(std::function<void(const Problem&)> tell);

    // The application's own domain.
    static Defaults& standard();
    // A named suite shared with other programs ("com.ombrel.shared"). Returns the same object
    // for the same name for the life of the process (until resetForTesting).
    static Defaults& suite(const QString& name);

    QString domain() const { return m_domain; }
    QString filePath() const;

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    bool boolValue(const QString& key, bool fallback = false) const;
    int intValue(const QString& key, int fallback = 0) const;
    double doubleValue(const QString& key, double fallback = 0.0) const;
    // A string value; a stored non-string gives the fallback.
    QString string(const QString& key, const QString& fallback = {}) const;
    QVariantList array(const QString& key, const QVariantList& fallback = {}) const;
    QStringList stringArray(const QString& key, const QStringList& fallback = {}) const;
    QVariantMap dictionary(const QString& key, const QVariantMap& fallback = {}) const;

    // Stores `value` (bool, number, string, list or map, nested freely). An invalid QVariant
    // removes the key.
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Every key and value of the domain as now stored.
    QVariantMap all() const;
    // Removes every key of the domain.
    void clear();

    // Writes pending changes now (and picks up other processes' changes).
    void synchronize();
    static void synchronizeAll();

    // The "{x, y}" and "{w, h}" string forms: numbers in their shortest form ("{12, 40.5}").
    static QString stringFromPoint(QPointF point);
    static QString stringFromSize(QSizeF size);
    // Reads the first two numbers of the string, as the original forms are read leniently;
    // gives nothing when the text holds fewer than two numbers.
    static std::optional<QPointF> pointFromString(const QString& text);
    static std::optional<QSizeF> sizeFromString(const QString& text);

    // The folder that holds the domain files (normally "$XDG_CONFIG_HOME/Ombrel").
    static QString folder();
    // Tests: forgets every open domain, so the next use reopens its file (optionally under
    // another folder). Pass an empty string to go back to the XDG folder.
    static void resetForTesting(const QString& folderOverride = {});

    explicit Defaults(const QString& domain, const QString& path);
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

private:
    // What a write queued for later holds of this object: it outlives the object, and says
    // whether the object is still there.
    struct Pending;

    // What identifies one version of the file: every write replaces the file, so a version
    // seen before has the same identity.
    struct FileIdentity {
        bool exists = false;
        qint64 size = 0;
        qint64 inode = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    QVariant read(const QString& key) const;
    void refreshLocked() const;
    QVariantMap withChanges(QVariantMap map) const;
    void changed();
    void synchronizeLocked();
    void reopenLocked(const QString& path);
    void cannotSaveLocked();

    QString m_domain;
    mutable QMutex m_mutex;
    QString m_path;
    // The file as last read, and this process's changes not yet written (a value, or nothing
    // for a removal).
    mutable QVariantMap m_stored;
    mutable std::optional<FileIdentity> m_storedIdentity;
    std::map<QString, std::optional<QVariant>> m_changes;
    bool m_dirty = false;
    // Settings that could not be saved were told of, and not saved since.
    bool m_toldNotSaved = false;
    bool m_writeScheduled = false;
    std::shared_ptr<Pending> m_pending;
};

} // namespace ombrel
