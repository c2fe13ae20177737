/*
 * Installs a Qt message handler and sorts what arrives by time and category. Between BeginQtStart
 * and EndQtStart, platform messages gather in two strings, one giving the reason in a failure
 * line, the other for replay after a good start. Outside that span they are passed on to the
 * earlier handler. The state is at file level because Qt takes a plain function pointer.
 */
#include "qt_start_messages.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace {

bool starting = false;
std::string platformReasons;  // the platform plugin's messages of the start, joined
std::string heldLines;        // the same as Qt would have printed them
QtMessageHandler previousHandler = nullptr;

// The display the window was to open on, as the environment names it.
std::string DisplayName()
{
    // The first variable that is set and not empty wins, so WAYLAND_DISPLAY hides DISPLAY when
    // both are present.
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::string(name) + "=" + value;
    }
    return "no display";
}

void Print(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousHandler) {
        previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    const bool platform = context.category && QByteArray(context.category).startsWith("qt.qpa");
    if (starting && type == QtFatalMsg) {
        std::fprintf(stderr,
                     "kestrune: the window cannot be opened (%s): %s\n"
                     "Use kestrune-cli for a terminal, or kestrune /NN for a station's automatic mode.\n",
                     DisplayName().c_str(),
                     platformReasons.empty() ? "the display cannot be reached" : platformReasons.c_str());
        std::fflush(stderr);
        // Qt aborts once a handler returns from a fatal message, so the process ends here. _Exit
        // runs no destructors or exit handlers and need not flush streams, hence the fflush before
        // it.
        std::_Exit(ExitDisplayUnreachable);
    }
    if (starting && platform) {
        if (type == QtWarningMsg || type == QtCriticalMsg) {
            if (!platformReasons.empty()) platformReasons += "; ";
            platformReasons += message.toLocal8Bit().constData();
        }
        heldLines += qFormatLogMessage(type, context, message).toLocal8Bit().constData();
        heldLines += "\n";
        return;
    }
    Print(type, context, message);
}

}  // namespace

void BeginQtStart()
{
    starting = true;
    platformReasons.clear();
    heldLines.clear();
    // Call this before the QApplication is constructed, since that is when the platform plugin
    // loads and reports.
    previousHandler = qInstallMessageHandler(OnQtMessage);
}

void EndQtStart()
{
    // The handler stays installed, so the XDG_RUNTIME_DIR notice is still filtered afterwards.
    starting = false;
    // Messages held back from a start that went well are still worth seeing.
    std::fputs(heldLines.c_str(), stderr);
    platformReasons.clear();
    heldLines.clear();
}
