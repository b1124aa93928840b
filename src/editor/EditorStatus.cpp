/*
 * Shows hints, progress texts and outcomes on one label and settles who may still change it. Texts
 * set here pass through setText(), which advances m_turn; a Work keeps the number of its own last
 * text, so a mismatch means something newer was said. Dropping a Work that still matches brings
 * the hint back, otherwise the line is left alone. The row and the voice bar are built on first
 * request.
 */
#include "editor/EditorStatus.h"

#include "kit/KitSurface.h"
#include "kit/OMButton.h"
#include "kit/OMIconButton.h"
#include "kit/OMOrbLoader.h"
#include "kit/OMType.h"
#include "kit/OMVoiceBar.h"

#include <QHBoxLayout>
#include <QLabel>

#include <utility>

namespace ombrel {

EditorStatus::EditorStatus(QWidget* home, Host host)
    : m_host(std::move(host))
    , m_home(home)
    , m_label(new QLabel(home))
    , m_orb(new OMOrbLoader(16, OMOrbLoader::Mode::spin, home))
{
    m_label->setFont(OMType::small());
    kit::setTextColor(m_label, OM::text2());
    // As children of home, both would appear along with it outside any layout, so they stay hidden
    // until placed.
    m_label->hide();
    m_orb->hide();
}

EditorStatus::~EditorStatus() = default;

QWidget* EditorStatus::statusLine()
{
    if (m_line)
        return m_line;
    auto* line = new QWidget(m_home);
    line->hide();
    m_orb->hide();
    m_orb->setToolTip(QStringLiteral("Working"));
    m_orb->setAccessibleName(QStringLiteral("Working"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_orb, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    m_label->show();
    line->setMinimumWidth(200);
    // Ignoring the width hint keeps a long text from widening the window; the minimum of 200 still
    // holds.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_line = line;
    return line;
}

OMVoiceBar* EditorStatus::voiceBar()
{
    if (m_voiceBar)
        return m_voiceBar;
    auto* bar = new OMVoiceBar(32, QStringLiteral("Done"));
    bar->hide();
    bar->setToolTip(QStringLiteral("Listening. Your words go into the comment as you speak."));
    bar->stopButton()->setToolTip(QStringLiteral("Stop listening"));
    if (bar->doneButton())
        bar->doneButton()->setToolTip(QStringLiteral("Done speaking"));
    bar->setMinimumWidth(240);
    // Both end the dictation; once the editor is gone they do nothing.
    const QPointer<EditorStatus> self(this);
    const auto stop = [self] {
        if (self && self->m_host.stopDictation)
            self->m_host.stopDictation();
    };
    bar->onStop = stop;
    bar->onDone = stop;
    // Calling statusLine() builds the row if needed, and its layout gives the parentless bar an
    // owner.
    statusLine()->layout()->addWidget(bar);
    m_voiceBar = bar;
    return bar;
}

QString EditorStatus::text() const
{
    return m_label->text();
}

QString EditorStatus::toolHint(CanvasModel::Tool tool)
{
    switch (tool) {
    case CanvasModel::Tool::mark:
        return QStringLiteral("Drag to draw a box.");
    case CanvasModel::Tool::select:
        return QStringLiteral("Point at a button, image or text, then click it.");
    case CanvasModel::Tool::hide:
        return QStringLiteral("Drag over anything private to blur it.");
    case CanvasModel::Tool::crop:
        return QStringLiteral("Drag around the section to keep.");
    case CanvasModel::Tool::arrow:
        return QStringLiteral("Drag from where the arrow starts to what it points at.");
    case CanvasModel::Tool::text:
        return QStringLiteral("Click where the label goes, type, then press Return.");
    }
    return {};
}

void EditorStatus::setText(const QString& text)
{
    ++m_turn;
    m_label->setText(text);
}

void EditorStatus::showHint()
{
    m_orb->hide();
    // A missing callback and a missing page both end in an empty line.
    const std::optional<CanvasModel::Tool> tool = m_host.tool ? m_host.tool() : std::nullopt;
    setText(tool ? toolHint(*tool) : QString());
}

void EditorStatus::tell(const QString& text, bool problem)
{
    m_lastMessage = text;
    m_orb->hide();
    if (m_host.toast)
        m_host.toast(text, problem);
    // This also advances the turn: a Work started at 5 finds 6 here and, when dropped later,
    // changes nothing.
    showHint();
}

EditorStatus::Work EditorStatus::working(const QString& text)
{
    setText(text);
    m_orb->show();
    // Read after setText(), so the Work holds the number of its own text.
    return Work(this, m_turn);
}

EditorStatus::Work::Work(EditorStatus* status, quint64 turn)
    : m_status(status)
    , m_turn(turn)
{
}

EditorStatus::Work::Work(Work&& other) noexcept
    : m_status(std::exchange(other.m_status, nullptr))
    , m_turn(other.m_turn)
{
}

EditorStatus::Work& EditorStatus::Work::operator=(Work&& other) noexcept
{
    if (this != &other) {
        // When a fresh working() result is assigned, its text has already advanced the turn, so
        // the old work no longer matches and the new text stays.
        drop();
        m_status = std::exchange(other.m_status, nullptr);
        m_turn = other.m_turn;
    }
    return *this;
}

EditorStatus::Work::~Work()
{
    drop();
}

bool EditorStatus::Work::ownsLine() const
{
    // The pointer clears itself when the status is destroyed, so a Work may outlive it.
    return m_status && m_status->m_turn == m_turn;
}

void EditorStatus::Work::say(const QString& text)
{
    if (!ownsLine())
        return;
    m_status->setText(text);
    m_status->m_orb->show();
    // Without taking the new number, the work would lose the line to its own text.
    m_turn = m_status->m_turn;
}

void EditorStatus::Work::drop()
{
    if (ownsLine())
        m_status->showHint();
    m_status = nullptr;
}

} // namespace ombrel
