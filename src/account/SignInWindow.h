#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace ombrel {

class OMSignIn;

// The small window in which the user signs in to the maker's account. It hosts the kit's
// sign-in view, sends the user to the browser and shows the outcome when the account arrives,
// then closes by itself. At most one is open at a time.
class SignInWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 560;
    static constexpr int contentHeight = 580;
    // How long the signed-in state shows before the window closes.
    static constexpr int closeAfterMs = 1600;

    // Opens the window, or brings the open one to the front.
    static void present();
    // The open window; none when closed.
    static SignInWindow* current();

    // The account arrived: shows it, then closes a moment later. An empty e-mail counts as
    // none.
    void finished(const std::optional<QString>& email);
    // A return link was refused: says so and offers the sign-in again.
    void notFinished(const QString& message);
    OMSignIn* screen() const { return m_screen; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    SignInWindow();
    OMSignIn* m_screen = nullptr;
};

} // namespace ombrel
