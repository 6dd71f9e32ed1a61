// The position bar's scale: streams that fit the bar's int range are shown byte for byte, longer ones
// are scaled so that the bar's ends are the stream's ends and each share of the bar is the same share
// of the bytes.
#include <QTest>
#include <climits>
#include <cmath>
#include <cstdint>

#include "position_scale.h"

using namespace positionscale;

class PlaybackScaleTest : public QObject {
    Q_OBJECT

private slots:
    void scale_data();
    void scale();
};

void PlaybackScaleTest::scale_data() {
    QTest::addColumn<quint64>("lengthBytes");
    QTest::addColumn<int>("barMaximum");

    const quint64 top = INT_MAX;
    QTest::newRow("no stream") << quint64(0) << 0;
    QTest::newRow("3 seconds") << quint64(3 * 176400) << 3 * 176400;
    QTest::newRow("largest that fits") << top << INT_MAX;
    QTest::newRow("one byte more") << top + 1 << INT_MAX;
    QTest::newRow("4 hours, 44.1 kHz stereo") << quint64(4) * 3600 * 176400 << INT_MAX;
    QTest::newRow("past 4 GiB (low 32 bits would read 4096)") << (quint64(1) << 32) + 4096 << INT_MAX;
    QTest::newRow("24 hours at 192 kHz, 8 channels") << quint64(24) * 3600 * 192000 * 16 << INT_MAX;
}

void PlaybackScaleTest::scale() {
    QFETCH(quint64, lengthBytes);
    QFETCH(int, barMaximum);
    QCOMPARE(BarMaximum(lengthBytes), barMaximum);
    QCOMPARE(ToBar(0, lengthBytes), 0);
    QCOMPARE(ToBar(lengthBytes, lengthBytes), barMaximum);
    QCOMPARE(ToBar(lengthBytes + 1000, lengthBytes), barMaximum);  // past the end: at the end
    QCOMPARE(ToBytes(0, lengthBytes), quint64(0));
    QCOMPARE(ToBytes(-5, lengthBytes), quint64(0));
    QCOMPARE(ToBytes(barMaximum, lengthBytes), lengthBytes);

    // Three quarters of the bar are three quarters of the bytes, to one bar unit's worth.
    const int threeQuarters = static_cast<int>(barMaximum * 0.75);
    const double unitBytes = barMaximum == 0 ? 0 : static_cast<double>(lengthBytes) / barMaximum;
    const double bytes = static_cast<double>(ToBytes(threeQuarters, lengthBytes));
    QVERIFY2(std::abs(bytes - 0.75 * static_cast<double>(lengthBytes)) <= unitBytes + 1,
             qPrintable(QString::number(bytes, 'f', 0)));

    // A position shown on the bar and sent back lands on the same bar value.
    for (const int bar : {1, barMaximum / 3, threeQuarters, barMaximum - 1}) {
        if (bar < 0 || bar > barMaximum) continue;
        QCOMPARE(ToBar(ToBytes(bar, lengthBytes), lengthBytes), bar);
    }
}

QTEST_APPLESS_MAIN(PlaybackScaleTest)
#include "test_playback_scale.moc"
