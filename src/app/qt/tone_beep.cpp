/*
 * Computes a sine tone in memory and pipes it to an external player without waiting, or rings the
 * application's beep when no player is found or an argument is not positive.
 */
#include "tone_beep.h"

#include <cmath>

#include <QApplication>
#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>

void PlayTone(int frequencyHz, int durationMs)
{
    static const QString player = QStandardPaths::findExecutable(QStringLiteral("aplay"));
    if (player.isEmpty() || frequencyHz <= 0 || durationMs <= 0) {
        QApplication::beep();
        return;
    }
    // 8-bit unsigned mono samples at 8 kHz.
    constexpr int rate = 8000;
    // For example, 250 ms gives 8000 * 250 / 1000 = 2000 samples of one byte.
    const int count = rate * durationMs / 1000;
    QByteArray samples(count, char(0x80));
    // The swing of 90 around the midpoint 128 keeps samples within 38 to 218, inside a byte.
    for (int i = 0; i < count; ++i)
        samples[i] = char(128 + int(std::lround(90.0 * std::sin(2.0 * M_PI * frequencyHz * i / rate))));

    auto* process = new QProcess(qApp);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // A player that fails to start never emits finished, so this path frees the process too.
    QObject::connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::started, process, [process, samples] {
        process->write(samples);
        process->closeWriteChannel();
    });
    process->start(player, {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-f"),
                            QStringLiteral("U8"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-r"),
                            QString::number(rate)});
}
