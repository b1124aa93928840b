// Renders every widget of this share of the kit in light and dark into PNG files for a person
// to look at, and checks that the two looks really differ.
#include "kit/OMAppHeader.h"
#include "kit/OMButton.h"
#include "kit/OMEmptyState.h"
#include "kit/OMGlassView.h"
#include "kit/OMLabel.h"
#include "kit/OMMotion.h"
#include "kit/OMOrbLoader.h"
#include "kit/OMPopoverPanel.h"
#include "kit/OMScoreRing.h"
#include "kit/OMSegmented.h"
#include "kit/OMToastCard.h"
#include "kit/OMType.h"
#include "kit/OMVoiceBar.h"
#include "platform/Appearance.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// A window background painted from the token, so the pictures show the views on their ground.
class Ground : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), OM::background().resolve(this));
    }
};

struct Sample {
    QString name;
    QWidget* view;
};

std::vector<Sample> makeSamples(QWidget* parent)
{
    std::vector<Sample> out;
    auto add = [&](const QString& name, QWidget* view) {
        view->setParent(parent);
        out.push_back({name, view});
    };

    auto* segmented = new OMSegmented({"Small", "Medium", "Large"},
        std::vector<std::optional<QString>> {"square.grid.3x3", std::nullopt, "square.grid.2x2"},
        1);
    segmented->resize(300, 30);
    add("segmented", segmented);

    for (auto [name, mode, size, progress] :
        {std::tuple {"orb-assemble", OMOrbLoader::Mode::assemble, 96.0, 0.0},
            std::tuple {"orb-progress", OMOrbLoader::Mode::progress, 96.0, 0.5},
            std::tuple {"orb-spin-large", OMOrbLoader::Mode::spin, 240.0, 0.0},
            std::tuple {"orb-spin-small", OMOrbLoader::Mode::spin, 22.0, 0.0}}) {
        auto* orb = new OMOrbLoader(size, mode);
        orb->setProgress(progress);
        add(name, orb);
    }

    auto* voice = new OMVoiceBar(28, QStringLiteral("Done"));
    voice->resize(420, 40);
    for (int i = 0; i < 28; ++i)
        voice->push(0.5 + 0.45 * std::sin(i * 0.7));
    add("voicebar", voice);

    auto* empty = new OMEmptyState("photo.on.rectangle", "No captures yet",
        "Pictures you take show up here, newest first.", new OMButton("Take a picture"));
    empty->resize(360, 240);
    add("emptystate", empty);

    for (auto score : {std::optional<int>(), std::optional<int>(25), std::optional<int>(55),
             std::optional<int>(90)}) {
        auto* ring = new OMScoreRing;
        ring->resize(96, 96);
        ring->setScore(score);
        add(QStringLiteral("scorering-%1").arg(score ? QString::number(*score) : "none"), ring);
    }

    auto* dots = new OMDots;
    dots->resize(40, 8);
    add("dots", dots);

    auto* header = new OMAppHeader("Ombrel Capture");
    header->resize(200, 28);
    add("appheader", header);

    auto* label = new OMLabel("A wrapping label of the kit that takes two lines at most, even "
                              "when its text goes on and on and on.",
        OMType::body(), OM::text2(), 2, 240);
    label->resize(240, 40);
    add("label", label);

    // Toast cards are made in hosts of their own and shown by themselves.
    for (auto [name, text, symbol, tone] :
        {std::tuple {"toastcard", "Copied 3 pictures", "checkmark.circle.fill", &OM::ok()},
            std::tuple {"toastcard-warn", "Could not save the picture",
                "exclamationmark.triangle.fill", &OM::warn()}}) {
        auto* host = new Ground;
        host->setParent(parent);
        host->resize(420, 96);
        OMToast::show(text, symbol, *tone, host, 60);
        out.push_back({name, OMToast::card(host)});
    }

    auto* popover = new OMPopoverPanel(QSize(280, 120));
    auto* inside = new QVBoxLayout(popover->surface());
    inside->setContentsMargins(16, 16, 16, 16);
    inside->addWidget(new OMAppHeader("Ombrel Capture"));
    inside->addWidget(new OMLabel("A popover panel's glass surface.", OMType::body(), OM::text2()));
    popover->setParent(nullptr);
    out.push_back({"popoverpanel", popover});
    return out;
}

// The view alone on a clear ground.
QImage grabOn(QWidget* view, bool dark)
{
    OM::forceAppearance(view, dark);
    view->ensurePolished();
    if (auto* layout = view->layout())
        layout->activate();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The same on the window background of its appearance, with a margin, for a person to see.
QImage onGround(const QImage& view, bool dark)
{
    QImage image(view.size() + QSize(24, 24), QImage::Format_ARGB32_Premultiplied);
    image.fill(OM::background().resolved(dark));
    QPainter p(&image);
    p.drawImage(12, 12, view);
    return image;
}

} // namespace

TEST(OMWidgetGallery, RendersEveryViewInLightAndDark)
{
    OMTestClock clock;
    OMMotion::setClock(&clock);
    // Still motion shows each orb fully formed and every card in place.
    Appearance::shared().overrideReduceMotion(true);
    {
        Ground stage;
        stage.resize(900, 700);
        std::vector<Sample> samples = makeSamples(&stage);
        const QString dir = test::outputDir("kit");
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const Sample& sample : samples) {
            if (sample.view->parentWidget())
                sample.view->show();
            else
                sample.view->hide();
            const QImage light = grabOn(sample.view, false);
            const QImage dark = grabOn(sample.view, true);
            ASSERT_FALSE(light.isNull()) << sample.name.toStdString();
            EXPECT_TRUE(onGround(light, false).save(dir + "/" + sample.name + "-light.png"));
            EXPECT_TRUE(onGround(dark, true).save(dir + "/" + sample.name + "-dark.png"));
            // Every view paints from the tokens of the appearance it is shown in.
            EXPECT_NE(light, dark) << sample.name.toStdString();
        }
        for (const Sample& sample : samples)
            if (!sample.view->parentWidget())
                delete sample.view;
    }
    Appearance::shared().overrideReduceMotion(std::nullopt);
    OMMotion::setClock(nullptr);
}
