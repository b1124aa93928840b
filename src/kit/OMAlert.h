#pragma once

#include "kit/OMTone.h"
#include "kit/OMWords.h"

#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace ombrel {

class OMSheet;

// The kit's ready-made questions: a confirmation with an action, a problem report and a request
// for one line of text. With a window they are window-modal on it and answer when closed;
// without one they are application-modal and answer before they return.
//
// A destructive action is never the default: Return chooses Cancel, and the action takes
// Ctrl+Backspace (or a click).
namespace OMAlert {

// Builds an alert without showing it. The style is critical for the danger tone or a
// destructive action, a warning for the warn tone, else informational. The action is the first
// button; Cancel (when given) the second, taking Escape.
QMessageBox* make(const QString& title, const std::optional<QString>& detail, const QString& action,
    const std::optional<QString>& cancel = OMWords::cancel(), bool destructive = false,
    OMTone tone = OMTone::warn, QWidget* parent = nullptr);

// The alert's action button (its first), or null for an alert the kit did not make.
QAbstractButton* actionButton(const QMessageBox* alert);
// Whether the alert was answered with its action.
bool choseAction(const QMessageBox* alert);

// Asks and answers true when the action was chosen.
void confirm(const QString& title, const std::optional<QString>& detail, const QString& action,
    const QString& cancel, bool destructive, QWidget* window, std::function<void(bool)> done);
// Reports a failure; with `retry` it offers "Try again" (and Cancel) and runs it when chosen,
// else a single "OK".
void problem(const QString& title, const std::optional<QString>& detail, QWidget* window,
    std::function<void()> retry = {});
// Asks for one line of text in a kit sheet with a kit field. `done` gets the text trimmed of
// white space at both ends, or nothing when cancelled or blank. Answers the sheet on screen.
OMSheet* askForText(const QString& title, const std::optional<QString>& detail,
    const QString& placeholder, const QString& text, const QString& action, QWidget* window,
    std::function<void(std::optional<QString>)> done);

// What a text request delivers for an answer and the field's text.
std::optional<QString> textAnswer(bool accepted, const QString& text);

} // namespace OMAlert

} // namespace ombrel
