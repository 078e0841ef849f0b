// Filled in next.
#include <QTest>

class Test_encode_gui : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_MAIN(Test_encode_gui)
#include "test_encode_gui.moc"
