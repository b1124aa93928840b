#pragma once

#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

class QTextBrowser;

namespace ombrel {

// The help page in a plain resizable window. One window lives for the whole run: closing hides
// it, showing it again brings back the same page where the user left it.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString seenKey = QStringLiteral("hasSeenHelp");
    static inline const QString pagePath = QStringLiteral(":/help/Help.html");
    static constexpr QSize minimumWindowSize {480, 400};

    static HelpWindow& shared();
    // Whether the shared window has been made yet.
    static bool isMade();
    // Shows the window in front.
    static void present();
    // Shows it the first time only: "hasSeenHelp" remembers.
    static void presentOnFirstLaunch();

    // 85 % of the screen's visible area, at most 900 x 680; 1280 x 800 stands for no screen.
    static QSize contentSize(const std::optional<QSize>& visible);

    QTextBrowser* browser() const { return m_browser; }

    // Opens a link of the page outside the program (the user's browser); tests replace it.
    static inline std::function<void(const QUrl&)> openLink;

private:
    HelpWindow();

    QTextBrowser* m_browser;
};

} // namespace ombrel
