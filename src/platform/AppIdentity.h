#pragma once

#include <QString>

#include <optional>

namespace ombrel {

// Which known program a process is, by the identifiers the application's tables use
// ("org.mozilla.firefox", "com.google.Chrome", ...). On Linux a program is known by the class
// of its windows (WM_CLASS, what desktops match their entries with) or else by the name of its
// executable; both are looked up in one table.
namespace AppIdentity {

// The identifier of a program named `name` (a window class or an executable's file name, in
// any case); none when the table does not know it.
std::optional<QString> fromName(const QString& name);

// The identifier of the process: from `windowClass` when it is given and known, else from the
// process's executable. Reads /proc; may be called from any thread.
std::optional<QString> identifier(qint64 processID, const QString& windowClass = {});

} // namespace AppIdentity

} // namespace ombrel
