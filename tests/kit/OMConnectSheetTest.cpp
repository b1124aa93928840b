/*
 * Builds connect sheets from made-up apps and checks what the user would read and what the caller
 * hears back. One test follows the account into the connect button's title and the account row's
 * height, another clicks both buttons and collects the answers, and the last looks up an
 * identifier with no known app behind it. No sheet is ever shown, so its texts and sizes have to
 * be right straight after construction.
 */
#include "kit/OMConnectSheet.h"
#include "kit/OMButton.h"
#include "kit/OMLabel.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

OMConnectApp app(const QString& name)
{
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::blue);
    return {name, icon};
}

// The search is recursive, so labels nested inside rows count as well as direct children.
QStringList texts(const QWidget& view)
{
    QStringList all;
    for (const QLabel* label : view.findChildren<QLabel*>())
        all << label->text();
    return all;
}

TEST(OMConnectSheetTest, AccountRowHeightAndButtonFollowTheAccount)
{
    const std::vector<OMPermission> permissions {
        {QStringLiteral("camera"), QStringLiteral("Take pictures"), std::nullopt},
        {QStringLiteral("no.such.symbol"), QStringLiteral("Read notes"),
            QStringLiteral("Only yours.")}};
    struct Case {
        std::optional<OMConnectAccount> account;
        int pillHeight; // 0: no account row
        QString connectTitle;
    };
    const Case cases[] = {
        {OMConnectAccount {QStringLiteral("North Star"), QStringLiteral("ns@b.c")}, 48,
            QStringLiteral("Continue as North Star")},
        {OMConnectAccount {QString(), QStringLiteral("ns@b.c")}, 42,
            QStringLiteral("Continue as ns@b.c")},
        {std::nullopt, 0, QStringLiteral("Connect")},
    };
    for (const Case& c : cases) {
        OMConnectSheet sheet(app(QStringLiteral("Notes")), app(QStringLiteral("Capture")),
            permissions, c.account, true);
        EXPECT_EQ(sheet.title(), QStringLiteral("Connect Notes to Capture"));
        EXPECT_EQ(sheet.connectButton()->text(), c.connectTitle);
        EXPECT_EQ(sheet.laterButton()->text(), QStringLiteral("Not now"));
        if (c.pillHeight == 0) {
            EXPECT_EQ(sheet.accountRow(), nullptr);
        } else {
            // Has to be an ASSERT: the height check below would dereference a null row.
            ASSERT_NE(sheet.accountRow(), nullptr);
            EXPECT_EQ(sheet.accountRow()->height(), c.pillHeight);
        }
        EXPECT_TRUE(texts(sheet).contains(QStringLiteral("Notes will be able to:")));
        EXPECT_TRUE(texts(sheet).contains(QStringLiteral("Checked: signed by Ombrel")));
        EXPECT_EQ(sheet.fittingSize().width(), OMConnectSheet::width);
    }
}

TEST(OMConnectSheetTest, ButtonsAnswerAndNothingElseIsNeeded)
{
    OMConnectSheet sheet(
        app(QStringLiteral("Notes")), app(QStringLiteral("Capture")), {}, std::nullopt, false);
    EXPECT_FALSE(texts(sheet).contains(QStringLiteral("Checked: signed by Ombrel")));
    std::vector<bool> answers;
    sheet.onAnswer = [&](bool yes) { answers.push_back(yes); };
    sheet.connectButton()->click();
    sheet.laterButton()->click();
    EXPECT_EQ(answers, (std::vector<bool> {true, false}));
    EXPECT_FALSE(sheet.picture(true).isNull());
    EXPECT_FALSE(sheet.picture(false).isNull());
}

TEST(OMConnectSheetTest, UnknownAppIsNamedByItsIdentifier)
{
    // The identifier stands in only when the caller passes no name of its own; a passed name wins.
    EXPECT_EQ(OMConnectApp::installed(QStringLiteral("com.example.none")).name,
        QStringLiteral("com.example.none"));
    EXPECT_EQ(
        OMConnectApp::installed(QStringLiteral("com.example.none"), QStringLiteral("None")).name,
        QStringLiteral("None"));
}

} // namespace
} // namespace ombrel
