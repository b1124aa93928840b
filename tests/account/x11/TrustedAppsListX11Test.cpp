// The trusted-apps list on a real X server, light and dark: it paints every pixel it owns, with
// and without a compositing manager, is pictured for a person to look at, and a click on a
// checkbox turns that app off.
#include "kit/OM.h"
#include "kit/OMTrust.h"
#include "kit/OMTrustedAppsList.h"
#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QCheckBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// A plain settings page around the list.
class Page : public QWidget {
public:
    Page()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        list = new OMTrustedAppsList;
        layout->addWidget(list);
        setWindowTitle(QStringLiteral("Trusted apps"));
    }
    OMTrustedAppsList* list = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), OM::background().resolve());
    }
};

} // namespace

TEST(TrustedAppsListX11, ShowsAndTogglesTheFamilyAppsLightAndDark)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    Defaults::resetForTesting(home.path());
    OMTrust::setTurnedOff(QStringLiteral("com.ombrel.files"), true);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::shared().overrideDark(dark);
        Page page;
        page.show();
        page.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return page.isVisible() && page.isActiveWindow(); }));
        EXPECT_EQ(x11::lookAt(&page, "account",
                      QStringLiteral("trusted-apps-") + (dark ? "dark" : "light")),
            QString());

        QCheckBox* box = page.list->checkbox(0);
        ASSERT_TRUE(box);
        const bool wasOn = box->isChecked();
        x11::click(box->mapToGlobal(QPoint(8, box->height() / 2)));
        ASSERT_TRUE(waitUntil([&] { return box->isChecked() != wasOn; }));
        EXPECT_EQ(OMTrust::isTurnedOff(page.list->ids().front()), wasOn);
    }
    Appearance::shared().overrideDark(std::nullopt);
    Defaults::resetForTesting();
}
