/*
 * Rearranges the editor's existing controls into a docked window: a toolbar on top, the picture
 * below it and an inspector at the right. The constructor takes each control out of its old
 * layout, hides the emptied rows and puts the controls into new layouts, so their state and
 * connections carry over. The three areas themselves are placed by hand on every resize. The
 * inspector ends in a footer that breaks onto a second line when it is too narrow for the send
 * control.
 */
#include "editor/DockedLayout.h"

#include "editor/EditorChrome.h"
#include "editor/EditorRows.h"
#include "editor/EditorSizes.h"
#include "editor/EditorStatus.h"
#include "editor/SendTarget.h"
#include "editor/views/Hairline.h"
#include "editor/views/InspectorPanel.h"
#include "editor/views/PriorityRow.h"
#include "editor/views/SendSplit.h"
#include "editor/views/ToolGroup.h"
#include "editor/views/ToolStrip.h"
#include "editor/views/ToolbarDivider.h"
#include "editor/views/WindowLights.h"
#include "kit/ActionButton.h"
#include "kit/LabelWrapping.h"
#include "kit/OM.h"
#include "kit/OMButton.h"
#include "kit/OMSymbol.h"
#include "kit/OMType.h"
#include "kit/OMWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ombrel {

namespace dockedlayout_detail {

// Takes a view out of whatever layout holds it, keeping the view.
void take(QWidget* view)
{
    // Null is accepted, as some controls are optional. The view keeps its old parent until a new
    // layout adopts it.
    if (!view || !view->parentWidget() || !view->parentWidget()->layout())
        return;
    QLayout* layout = view->parentWidget()->layout();
    // A PriorityRow has its own take(), so it is used for views that sit in such a row.
    if (auto* row = qobject_cast<PriorityRow*>(layout))
        row->take(view);
    else
        layout->removeWidget(view);
}

// The picture area's sunken background.
class PictureArea final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OM::sunken().resolve(this));
    }
};

// The add, share, copy and pin buttons and the send control on one line; where the inspector is
// too narrow for the send control at its full size, the send control takes a line of its own
// under the buttons rather than being squeezed.
class Footer final : public QWidget {
public:
    // The widgets are placed by hand, without a layout. Changing a widget's parent hides it in Qt,
    // so each one is shown again.
    Footer(QList<QWidget*> buttons, QWidget* send)
        : m_buttons(std::move(buttons))
        , m_send(send)
    {
        for (QWidget* button : m_buttons) {
            button->setParent(this);
            button->show();
        }
        m_send->setParent(this);
        m_send->show();
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // With a send control 30 high, the footer is 30 high on one line and 30 + 6 + 30 = 66 on
        // two.
        return fitsOneLine(width) ? lineHeight() : 2 * lineHeight() + gap;
    }
    QSize sizeHint() const override { return {oneLine(), lineHeight()}; }
    // The minimum leaves the send control out, so the inspector may become narrower than one full
    // line and the footer can then wrap.
    QSize minimumSizeHint() const override { return {buttonsWidth(), lineHeight()}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The inspector's column does not ask for a height at a width: the footer sets its own.
        if (const int wanted = heightForWidth(width()); wanted != height())
            setFixedHeight(wanted);
        place();
    }
    // Buttons may have been hidden or resized while the footer was out of sight, without a resize
    // event of its own.
    void showEvent(QShowEvent*) override { place(); }

private:
    // Buttons keep their own width and take the send control's height; hidden ones leave no hole.
    // The send control gets the rest of the line. With four buttons 30 wide it starts at x 146; if
    // it wants 140, a footer 300 wide gives it 154, while one 280 wide puts it below at the full
    // 280.
    void place()
    {
        int x = 0;
        for (QWidget* button : m_buttons) {
            if (button->isHidden())
                continue;
            button->setGeometry(x, 0, button->width(), lineHeight());
            x += button->width() + (button == m_buttons.last() ? 8 : gap);
        }
        if (fitsOneLine(width()))
            m_send->setGeometry(x, 0, width() - x, lineHeight());
        else
            m_send->setGeometry(0, lineHeight() + gap, width(), lineHeight());
    }

    static constexpr int gap = 6;
    int lineHeight() const { return m_send->sizeHint().height(); }
    // Counts each visible button with a gap of 6, and the extra 2 makes the last gap the 8 that
    // place() leaves before the send control. Four buttons 30 wide need 4 x 36 + 2 = 146.
    int buttonsWidth() const
    {
        int width = 0;
        for (QWidget* button : m_buttons)
            width += button->isHidden() ? 0 : button->width() + gap;
        return width + 2;
    }
    int oneLine() const { return buttonsWidth() + m_send->sizeHint().width(); }
    bool fitsOneLine(int width) const { return width >= oneLine(); }

    QList<QWidget*> m_buttons;
    QWidget* m_send;
};

} // namespace dockedlayout_detail

DockedLayout::DockedLayout(EditorRows& rows, EditorChrome& chrome, EditorStatus& status,
    SendTarget& sendTarget, Actions actions, QWidget* parent)
    : QWidget(parent)
{
    using dockedlayout_detail::take;
    // Wraps an action so that an empty one does nothing when its button is pressed. The copy
    // inside keeps it valid after the constructor's argument is gone.
    const auto run = [](const std::function<void()>& action) {
        return [action] {
            if (action)
                action();
        };
    };
    // The on-screen rows give up their controls; their own containers stay out of sight.
    QWidget* appHeader = rows.appHeader();
    for (QWidget* view : {appHeader, status.statusLine(), static_cast<QWidget*>(rows.styleGroup()),
             static_cast<QWidget*>(rows.colourGroup()),
             static_cast<QWidget*>(chrome.look.lookGroup()),
             static_cast<QWidget*>(chrome.zoom.zoomGroup()),
             static_cast<QWidget*>(rows.sizeGroup()), static_cast<QWidget*>(rows.windowGroup())})
        take(view);
    // This group gets no place in the new layouts, so it has to be hidden or it would stay visible
    // in its old parent.
    rows.windowGroup()->hide();
    QLineEdit* find = rows.findField();
    OMButton* autoBlur = chrome.actions.autoBlurButton();
    OMButton* copyText = chrome.actions.copyTextButton();
    ToolStrip* modes = chrome.tools.modeControl();
    ActionButton* undo = chrome.pageCommands.undoButton();
    ActionButton* redo = chrome.pageCommands.redoButton();
    for (QWidget* view : {static_cast<QWidget*>(modes), static_cast<QWidget*>(find),
             static_cast<QWidget*>(autoBlur), static_cast<QWidget*>(copyText),
             static_cast<QWidget*>(undo), static_cast<QWidget*>(redo)})
        take(view);
    find->setMaximumWidth(180);
    // Hidden only as containers; the controls this layout uses are moved to visible parents.
    for (QWidget* row : {rows.headerStack(), rows.toolsStack(), rows.actionRow(), rows.footerRow()})
        row->hide();

    m_keyboard = new ActionButton(
        QStringLiteral("keyboard"), EditorRows::keyboardTip, run(actions.showShortcuts), this);
    m_lights = new WindowLights(run(actions.close), run(actions.minimise), run(actions.fillScreen));

    // The toolbar; on a narrow window its members give way from the keyboard button on.
    m_bar = new QWidget(this);
    m_bar->setFixedHeight(int(OMWindow::toolbarHeight));
    // The number after a widget ranks it when space runs out, and lower numbers give way first:
    // the keyboard button at 900 goes before the look group at 910, and the app header at 992
    // outlasts the find field at 980. A new control needs a rank that fits this order.
    m_toolbar = new PriorityRow();
    m_toolbar->setSpacing(6);
    m_toolbar->setContentsMargins(14, 0, 12, 0);
    m_toolbar->addWidget(m_lights);
    m_toolbar->setSpacingAfter(m_lights, 14);
    if (appHeader) {
        m_toolbar->addWidget(appHeader, 992);
        m_toolbar->setSpacingAfter(appHeader, 10);
    }
    m_toolbar->addWidget(new ToolbarDivider(18));
    m_toolbar->addWidget(undo);
    m_toolbar->addWidget(redo);
    m_toolbar->addWidget(new ToolbarDivider(18));
    m_toolbar->addWidget(modes);
    m_toolbar->addWidget(new ToolbarDivider(18));
    m_toolbar->addWidget(find, 980, 1);
    m_toolbar->addWidget(autoBlur, 990);
    m_toolbar->addWidget(copyText, 985);
    m_toolbar->addSpacer();
    m_toolbar->addWidget(rows.styleGroup(), 915);
    m_toolbar->addWidget(chrome.look.lookGroup(), 910);
    // The size group and the app header may be null, so both are tested before they are added.
    if (rows.sizeGroup())
        m_toolbar->addWidget(rows.sizeGroup(), 905);
    m_toolbar->addWidget(rows.colourGroup(), 970);
    m_toolbar->addWidget(chrome.zoom.zoomGroup(), 940);
    m_toolbar->addWidget(m_keyboard, 900);
    auto* barColumn = new QVBoxLayout(m_bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    // The toolbar takes all the height that the hairline under it leaves free.
    barColumn->addLayout(m_toolbar, 1);
    barColumn->addWidget(new Hairline());

    // The picture, on the sunken colour.
    m_picture = new dockedlayout_detail::PictureArea(this);
    QWidget* holder = rows.pictureHolder();
    auto* pictureFill = new QVBoxLayout(m_picture);
    pictureFill->setContentsMargins(0, 0, 0, 0);
    // Adding the holder to this layout also moves it under the picture area, which stays visible
    // wherever the holder does not paint.
    pictureFill->addWidget(holder);

    // The inspector: heading, status, pages, comment cards, then where the picture goes and
    // the buttons that send it.
    m_inspector = new InspectorPanel(this);
    QLabel* marks = rows.marksLabel();
    marks->setFont(OMType::heading());
    marks->show();
    // The row has to leave its old layout before the heading below takes it in.
    take(rows.selectionRow());
    auto* heading = new QHBoxLayout();
    heading->setSpacing(8);
    heading->addWidget(marks);
    heading->addStretch(1);
    heading->addWidget(rows.selectionRow());
    auto* headingRow = new QWidget();
    headingRow->setMinimumHeight(28);
    headingRow->setLayout(heading);
    heading->setContentsMargins(0, 0, 0, 0);

    QLabel* statusLabel = status.statusLabel();
    wrapsWords(statusLabel, 0, false);
    QScrollArea* notes = rows.notesScroll();
    // The cards take what room is left here.
    notes->setMinimumHeight(0);
    // Lifts any earlier height cap, which would stop the cards from filling a tall inspector.
    notes->setMaximumHeight(QWIDGETSIZE_MAX);
    notes->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    QLabel* target = sendTarget.targetLabel();
    take(target);
    target->setFont(OMType::small());
    wrapsWords(target, 0, false);
    target->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_targetIcon = new QLabel();
    // If the symbol cannot be loaded, the label stays empty but keeps its size and tooltip, so the
    // text beside it does not shift. The picture is drawn once, in the colour that applies at this
    // moment.
    if (const std::optional<OMSymbolImage> symbol
        = OMSymbol::image(QStringLiteral("cursorarrow.click.2"), 13))
        m_targetIcon->setPixmap(QPixmap::fromImage(symbol->image(OM::text3().resolve(this), 2)));
    m_targetIcon->setToolTip(QStringLiteral("Click in your chat, then Send to Chat."));
    m_targetIcon->setAccessibleName(m_targetIcon->toolTip());
    m_targetIcon->setFixedSize(18, 18);
    m_targetIcon->setAlignment(Qt::AlignCenter);
    // The icon is handed over so that sendTarget can reach it later; this layout still places it.
    sendTarget.setTargetIcon(m_targetIcon);
    auto* targetRow = new QHBoxLayout();
    targetRow->setSpacing(6);
    targetRow->addWidget(m_targetIcon, 0, Qt::AlignTop);
    targetRow->addWidget(target, 1);

    ActionButtons& buttons = chrome.actions;
    SendSplit* send = sendTarget.sendSplit();
    // The height of a regular button serves as both sides of the square icon buttons, so the four
    // match in size.
    const int side = int(OMButton::metrics(OMButton::Size::regular).height);
    QList<QWidget*> footerButtons;
    for (OMButton* button :
        {buttons.addButton(), buttons.shareButton(), buttons.copyButton(), buttons.pinButton()}) {
        take(button);
        EditorRows::squareIcon(button, side);
        button->setFixedHeight(side);
        button->show();
        footerButtons.append(button);
    }
    take(send);
    auto* footer = new dockedlayout_detail::Footer(footerButtons, send);

    // This layout has no parent widget yet. Its widgets move under the inspector when addLayout
    // joins it to the inspector's column below.
    auto* bottom = new QVBoxLayout();
    bottom->setSpacing(10);
    bottom->addWidget(new Hairline());
    bottom->addLayout(targetRow);
    bottom->addWidget(footer);

    take(status.statusLine());
    take(rows.pageRow());
    auto* inspector = new QVBoxLayout(m_inspector);
    inspector->setContentsMargins(14, 12, 14, 14);
    inspector->setSpacing(8);
    inspector->addWidget(headingRow);
    inspector->addWidget(status.statusLine());
    inspector->addWidget(rows.pageRow());
    // The cards are the only item with a stretch factor, so extra height goes to them and the
    // footer stays at the bottom.
    inspector->addWidget(notes, 1);
    inspector->addSpacing(4);
    inspector->addLayout(bottom);
    status.statusLine()->show();
    // Comes last because place() uses the bar, the picture and the inspector, which must all exist
    // by then.
    place();
}

void DockedLayout::resizeEvent(QResizeEvent*)
{
    place();
}

// The inspector's width comes from the window's width, and the picture gets what is left. If the
// panel is 320 wide in a window of 1200 by 800 with a bar of 50, the picture is 880 by 750 and the
// inspector starts at x 880. Sizes that would drop below 0 in a tiny window are held at 0.
void DockedLayout::place()
{
    const int barHeight = m_bar->height();
    m_bar->setGeometry(0, 0, width(), barHeight);
    const int panel = int(EditorSizes::panelWidth(width()));
    const int body = std::max(0, height() - barHeight);
    m_picture->setGeometry(0, barHeight, std::max(0, width() - panel), body);
    m_inspector->setGeometry(width() - panel, barHeight, panel, body);
}

} // namespace ombrel
