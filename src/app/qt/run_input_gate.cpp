#include "run_input_gate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

bool IsOperatorInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease: return true;
    default: return false;
    }
}

}  // namespace

CRunInputGate::CRunInputGate(QWidget* open) : open_(open) { QCoreApplication::instance()->installEventFilter(this); }

CRunInputGate::~CRunInputGate() { QCoreApplication::instance()->removeEventFilter(this); }

bool CRunInputGate::eventFilter(QObject* watched, QEvent* event)
{
    if (!IsOperatorInput(event->type())) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;  // a window hands its input on to a widget, which is looked at then
    // The open window's own widgets, and the windows it owns (its question box).
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (w == open_) return false;
    return true;
}
