// Filled in next.
#include <QTest>

class Test_settings_gui : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_MAIN(Test_settings_gui)
#include "test_settings_gui.moc"
