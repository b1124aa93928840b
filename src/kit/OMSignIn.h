#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QSpacerItem;
class QTimer;

namespace ombrel {

class OMButton;
class OMLabel;
class OMOrbLoader;

// A picture scaled into a square, keeping its proportions.
class OMFittedPicture : public QWidget {
public:
    OMFittedPicture(const QImage& image, int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

// An account shown to the user.
struct OMConnectAccount {
    std::optional<QString> name;
    QString email;
    bool operator==(const OMConnectAccount&) const = default;

    // The name when there is one, else the e-mail address.
    QString shown() const;
    // Up to two letters for an avatar: of the name's first two words, else of the e-mail's
    // part before the "@" (words split at spaces, dots, underscores and dashes).
    QString initials() const;
};

// The kit's sign-in panel: the app's icon over an assembling orb, its name, why to sign in, a
// main button, a button for another account, an optional later button and a one-line status.
// It offers the browser sign-in, which its host performs, and, when the companion app is signed
// in, continuing with the companion's account. It shows the states of a sign-in (offer, waiting
// for the browser, signed in, failed), reports choices through callbacks and stores nothing.
class OMSignIn : public QWidget {
    Q_OBJECT
public:
    // The ten texts of the view, looked up in the kit's translations.
    struct Words {
        QString signIn;
        QString signInTip;
        QString useAnother;
        QString useAnotherTip;
        QString continueAs;
        QString continueTip;
        QString waiting;
        QString openAgain;
        QString signedInAs;
        QString signedIn;
        bool operator==(const Words&) const = default;

        // Every text looked up afresh.
        static Words lookedUp();
        // The looked-up texts, made once and kept.
        static const Words& english();
        // The text with every "%@" replaced by `name`.
        static QString fill(const QString& text, const QString& name);
    };

    // The companion sign-on as the view uses it; unset parts mean no companion. Set once by
    // whoever runs the sign-on.
    struct Companion {
        std::function<bool()> isStarted;
        // Asks for the companion's signed-in account; the answer comes on the main thread.
        std::function<void(std::function<void(std::optional<OMConnectAccount>)>)> account;
        // Asks the companion for a token for its account; answers the signed-in e-mail, or
        // nothing when the browser sign-in must take over.
        std::function<void(std::function<void(std::optional<QString> email)>)> continueWith;
    };
    static Companion companion;

    static constexpr int width = 520;
    static constexpr int height = 560;
    static constexpr int settleMs = 3200;

    OMSignIn(const QString& appName, const QString& why, const std::optional<QImage>& icon,
        const std::optional<QString>& laterTitle, const Words& words = Words::english(),
        QWidget* parent = nullptr);
    ~OMSignIn() override;

    const Words& words() const { return m_words; }
    void setWords(const Words& words);
    bool isWaiting() const { return m_isWaiting; }
    OMButton* button() const { return m_button; }
    OMButton* anotherButton() const { return m_anotherButton; }
    OMButton* laterButton() const { return m_later; }
    OMLabel* status() const { return m_status; }
    OMOrbLoader* orb() const { return m_orb; }
    QLabel* nameLabel() const { return m_name; }
    const std::optional<OMConnectAccount>& bar() const { return m_bar; }
    void setBar(const std::optional<OMConnectAccount>& account);
    bool pressOpensBrowser() const { return m_pressOpensBrowser; }

    std::function<void()> onSignIn;
    std::function<void()> onLater;
    std::function<void()> onContinue;
    std::function<void(const QString& email)> onBarSignedIn;

    void askBar();
    void showBar();
    void relabel();
    void play();
    void waiting(bool on);
    // The signed-in state; an empty e-mail counts as none. Its buttons go: nothing is left to
    // press.
    void signedIn(const std::optional<QString>& email);
    // Says why a sign-in did not finish and offers the sign-in again.
    void failed(const QString& message);
    void signInPressed();
    void anotherPressed();
    void laterPressed();

protected:
    void showAnother(bool shown);
    void showEvent(QShowEvent* event) override;

private:
    Words m_words;
    bool m_isWaiting = false;
    OMOrbLoader* m_orb = nullptr;
    OMFittedPicture* m_icon = nullptr;
    QLabel* m_name = nullptr;
    OMLabel* m_why = nullptr;
    OMButton* m_button = nullptr;
    OMButton* m_later = nullptr;
    OMButton* m_anotherButton = nullptr;
    OMLabel* m_status = nullptr;
    QSpacerItem* m_anotherGap = nullptr;
    QWidget* m_tickSheet = nullptr;
    std::optional<OMConnectAccount> m_bar;
    bool m_askedBar = false;
    QPointer<QTimer> m_settle;
    bool m_pressOpensBrowser = false;
};

} // namespace ombrel
