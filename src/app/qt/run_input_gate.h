// While an operation runs, the window repaints and reacts to its own window
// events, but the operator's keys and clicks reach only the Status window
// (its Stop button and the question it asks): no other command can start
// inside the running one. Input meant for any other window is dropped.
#pragma once
#include <QObject>

class QWidget;

class CRunInputGate : public QObject {
public:
    // open: the window that still takes input (null: none does). Installed on the application for its lifetime.
    explicit CRunInputGate(QWidget* open);
    ~CRunInputGate() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* open_;
};
