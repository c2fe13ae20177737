// A window that grows stays on its screen: it takes the size its content
// asks for, never more than the screen's free area, and is moved back onto
// that area when growing would push its frame past an edge.
#pragma once
#include <QScrollArea>
#include <QSize>

class QWidget;

void FitWindowToScreen(QWidget& window, QSize wanted);

// A scroll area that asks for room for all of its content (QScrollArea caps
// its wish at a few dozen lines); the window's fit then decides how much it gets.
class CFullScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override;
};
