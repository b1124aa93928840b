/*
 * Pairs a claimed library name with the hidden file written for it, so that both are kept or both
 * are given up. named and version obtain the name, open starts the file, and finish commits it;
 * until a commit succeeds, destruction discards the file and releases the name.
 */
#include "recording/NewLibraryFile.h"

#include "library/CaptureStore.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace ombrel {

// The name must already be claimed, since drop will release it. m_file is built from the member
// because `path` has been moved from by then.
NewLibraryFile::NewLibraryFile(QString path)
    : m_path(std::move(path))
    , m_file(std::make_unique<WholeFile>(m_path))
{
}

NewLibraryFile::~NewLibraryFile()
{
    drop();
}

void NewLibraryFile::drop()
{
    if (m_finished)
        return;
    m_file->discard();
    CaptureStore::releaseName(m_path);
}

std::unique_ptr<NewLibraryFile> NewLibraryFile::open(const QString& path, QString* error)
{
    std::unique_ptr<NewLibraryFile> made(new NewLibraryFile(path));
    QString reason;
    if (made->m_file->open(&reason))
        return made;
    const QString folder = QFileInfo(path).absolutePath();
    // A folder without write permission gets a plain sentence of its own; other failures pass on
    // the file's own reason.
    if (error) {
        // Asked as this thread is: with the rights it writes with.
        if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK, AT_EACCESS) != 0)
            *error = QStringLiteral("the folder \u201C%1\u201D can't be written to.")
                         .arg(QDir::toNativeSeparators(folder));
        else
            *error = reason;
    }
    return nullptr; // the name goes back with it
}

std::unique_ptr<NewLibraryFile> NewLibraryFile::version(const QString& after, QString* error)
{
    return open(CaptureStore::nextVersion(after), error);
}

std::unique_ptr<NewLibraryFile> NewLibraryFile::named(const QString& wanted, QString* error)
{
    if (CaptureStore::claimName(wanted))
        return open(wanted, error);
    return version(wanted, error);
}

QString NewLibraryFile::writingPath() const
{
    return m_file->temporaryPath();
}

std::optional<QString> NewLibraryFile::finish()
{
    auto problem = m_file->commit();
    // After a failed commit this stays false, so the destructor still discards the file and
    // releases the name.
    m_finished = !problem;
    return problem;
}

} // namespace ombrel
