// Filled in next.
#include <QTest>

class Test_drop_play_gui : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_MAIN(Test_drop_play_gui)
#include "test_drop_play_gui.moc"
